"""hmigen: the build-time generators of libcarcfg's tables (see ../README.md)."""
