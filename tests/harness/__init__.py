"""What the end-to-end tests and the benchmarks share to run the built door as a sysop
would: the build's programs, a demo BBS tree and the records in it, the door headless in
the background or on a terminal played by tmux, the caller's socket, waits with a bound,
and a terminal emulator (libvterm) to read a terminal's screen.

Everything here raises HarnessError (an AssertionError, so a test that meets one fails
rather than errs) and takes an owner with addCleanup: a unittest.TestCase, or a Scope."""
