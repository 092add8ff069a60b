// Placeholder until test support is written.
