# Installation: the tool, the shared library with a versioned SONAME, one static library
# holding every subsystem, the header, the manual page and the bash completion, a
# pkg-config file, and a CMake package (KestruneConfig.cmake with a version file) that
# exports Kestrune::kestrune. Linux only: the Windows build ships as a zip (scripts/release).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  return()
endif()

# libkestrune.so -> libkestrune.so.1 -> libkestrune.so.1.2.2
set_target_properties(kestrune PROPERTIES VERSION "${PROJECT_VERSION}"
                      SOVERSION "${PROJECT_VERSION_MAJOR}")
target_include_directories(kestrune INTERFACE "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

# The static library: the objects of every subsystem and of the exported functions in one
# archive, libkestrune.a, so that a program needs only it and LZO.
# Every subsystem library (each a STATIC kestrune_<name> target of the top directory) and
# the exported functions go in, whatever subsystems the tree has.
get_property(kestrune_targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
set(kestrune_parts "")
foreach(part ${kestrune_targets})
  get_target_property(part_type ${part} TYPE)
  if(part MATCHES "^kestrune_" AND part_type STREQUAL "STATIC_LIBRARY" AND
     NOT part STREQUAL "kestrune_archive")
    list(APPEND kestrune_parts ${part})
  endif()
endforeach()
set(kestrune_objects "")
foreach(part ${kestrune_parts})
  list(APPEND kestrune_objects "$<TARGET_OBJECTS:${part}>")
endforeach()
add_library(kestrune_archive STATIC ${kestrune_objects})
set_target_properties(kestrune_archive PROPERTIES OUTPUT_NAME kestrune)

install(TARGETS kestrune_tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS kestrune EXPORT KestruneTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_COMPONENT Development)
install(TARGETS kestrune_archive ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/include/kestrune.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The public API's headers: every one in include/kestrune.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/include/kestrune/"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kestrune" FILES_MATCHING PATTERN "*.h")
if(DEFINED KESTRUNE_MAN_PAGE)
  install(FILES "${KESTRUNE_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${KESTRUNE_COMPLETION}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
endif()

# pkg-config: the shared library; --static adds what the static library needs.
set(KESTRUNE_PC_PRIVATE_LIBS "-llzo2")
if(TARGET Threads::Threads)
  string(APPEND KESTRUNE_PC_PRIVATE_LIBS " -pthread")
endif()
if(TARGET deflate)
  string(APPEND KESTRUNE_PC_PRIVATE_LIBS " -ldeflate")
endif()
if(TARGET ZLIB::ZLIB OR TARGET zlib_encoder)
  string(APPEND KESTRUNE_PC_PRIVATE_LIBS " -lz")
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/kestrune.pc.in" "${CMAKE_BINARY_DIR}/kestrune.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/kestrune.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# find_package(Kestrune): Kestrune::kestrune, the shared library with its header.
install(EXPORT KestruneTargets NAMESPACE Kestrune::
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune")
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/KestruneConfig.cmake.in"
                              "${CMAKE_BINARY_DIR}/KestruneConfig.cmake"
                              INSTALL_DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/KestruneConfig.cmake"
              "${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune")

# --- Packages (scripts/release): a tar.gz of the installed tree and a Debian package -------
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "Kestrune")
set(CPACK_PACKAGE_CONTACT "Kestrune maintainers <kestrune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "takes game engine packages apart into one file per export and rebuilds them")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_ARCHIVE_FILE_NAME "kestrune-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_PACKAGE_FILE_NAME "kestrune-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)     # runtime dependencies from the binaries
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX_TGZ "")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Unpacks a package into one file per export, so that modders and translators can\n change what they need, and repacks it; with a C library and its header.")
include(CPack)
