"""The installed zaniq package imports from where it was installed, with the installed
libraries, and Debian's interpreter finds that place under /usr and /usr/local.

    install_check.py CMAKE BUILD_DIR PACKAGE_DIR   (PACKAGE_DIR relative to the prefix)
"""

import os
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD_DIR, PACKAGE_DIR = sys.argv[1:4]

PROBE = """
import sys, zaniq
print(zaniq.__file__)
print(zaniq.__version__, zaniq.tarn_version)
print(zaniq.Warp.default().map_points([2000.0, 1500.0]).tolist())
import os
print(sorted({os.path.realpath(line.split()[-1]) for line in open("/proc/self/maps")
              if "libzaniqutils" in line}))
"""


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


class Installed(unittest.TestCase):
    def test_imports_from_the_prefix_with_its_libraries(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], check=True,
                           capture_output=True)
            package_dir = os.path.join(prefix, PACKAGE_DIR)
            run = subprocess.run([sys.executable, "-c", PROBE], cwd=prefix,
                                 env=clean_env(PYTHONPATH=package_dir),
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            where, versions, mapped, libraries = run.stdout.splitlines()
            self.assertTrue(where.startswith(os.path.join(package_dir, "zaniq") + os.sep), where)
            self.assertEqual(len(versions.split()), 2)
            self.assertIn("[", mapped)
            self.assertIn(os.path.realpath(os.path.join(prefix, "lib")), libraries)

    @unittest.skipUnless(PACKAGE_DIR.endswith("dist-packages"), "not Debian's interpreter")
    def test_debian_interpreter_looks_there_for_usr_and_usr_local(self):
        path = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                              env=clean_env(), capture_output=True, text=True,
                              check=True).stdout.split("\n")
        for prefix in ("/usr", "/usr/local"):
            with self.subTest(prefix=prefix):
                self.assertIn(os.path.join(prefix, PACKAGE_DIR), path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
