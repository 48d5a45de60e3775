"""Drawing code for Morva Timer's own pictures (see ../README.md)."""
