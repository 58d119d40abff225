"""The tests that run outside the C++ unit tests."""
