"""The version of the module, the same as the Kestrune library's (CMakeLists.txt)."""

__version__ = "1.2.2"
