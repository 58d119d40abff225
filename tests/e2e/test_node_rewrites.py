"""The door beside a BBS that rewrites its node files in place (cut, then written again) as
fast as it can, as a multi-node BBS does whenever a user's activity changes: no session
ends for it, and every node is listed whole."""

import os
import subprocess
import sys
import textwrap

from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import DEMO_NODES
from tests.harness.tree import DemoTree

# The soak outside CI sets more (TALVERIN_REWRITE_RUNS=500).
RUNS = int(os.environ.get("TALVERIN_REWRITE_RUNS", "25"))
WRITER_TIMEOUT_SECONDS = 5

# Rewrites every node file in place in a loop, each with the bytes it had, until killed.
REWRITER = textwrap.dedent("""
    import os, sys
    files = sys.argv[1:]
    records = [open(path, "rb").read() for path in files]
    print("ready", flush=True)
    while True:
        for path, record in zip(files, records):
            descriptor = os.open(path, os.O_WRONLY | os.O_TRUNC)
            os.write(descriptor, record)
            os.close(descriptor)
""")


class NodeRewriteTest(DoorTestCase):
    def test_no_session_ends_while_the_bbs_rewrites_its_node_files(self):
        tree = DemoTree(self, "--no-status-bar")
        files = [str(tree.node_file(number)) for number in range(1, len(DEMO_NODES) + 1)]
        expected = tree.run().screen.text()
        writer = subprocess.Popen([sys.executable, "-c", REWRITER, *files], stdout=subprocess.PIPE, text=True)
        self.addCleanup(writer.wait, WRITER_TIMEOUT_SECONDS)
        self.addCleanup(writer.kill)
        self.assertEqual(writer.stdout.readline().strip(), "ready")
        ended = []
        for run_number in range(RUNS):
            run = tree.run()
            if run.returncode != 0 or run.screen.text() != expected:
                ended.append((run_number, run.returncode, run.stderr))
        self.assertEqual(ended, [], f"{len(ended)} of {RUNS} runs")

    def test_a_read_only_node_file_is_listed(self):
        tree = DemoTree(self, "--no-status-bar")
        expected = tree.run().screen.text()
        tree.node_file(2).chmod(0o444)
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.screen.text(), expected)
