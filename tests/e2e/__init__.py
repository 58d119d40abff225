"""The end-to-end tests: the built door run as a sysop would run it."""
