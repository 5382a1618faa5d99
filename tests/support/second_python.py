"""Makes a second Python of this interpreter's version (Blender's own, on Debian) without NumPy.

Its prefix holds a copy of the interpreter and the standard library, but none of the system's
site-packages, as a pyenv version or a source build in /usr/local would. Run as a script it makes the
prefix in the given folder and prints the folder of its "python3.X".
"""

import os
import shutil
import sys
import sysconfig

SITE_FOLDERS = ("dist-packages", "site-packages")


def make(prefix):
    name = "python%d.%d" % sys.version_info[:2]
    bin_folder = os.path.join(prefix, "bin")
    library = os.path.join(prefix, "lib", name)
    os.makedirs(bin_folder)
    os.makedirs(library)
    # A copy, not a link: Python finds its prefix from where the program file really lies.
    shutil.copy2(os.path.realpath(sys.executable), os.path.join(bin_folder, name))
    stdlib = sysconfig.get_paths()["stdlib"]
    for entry in os.listdir(stdlib):
        if entry not in SITE_FOLDERS:
            os.symlink(os.path.join(stdlib, entry), os.path.join(library, entry))
    return bin_folder


if __name__ == "__main__":
    print(make(sys.argv[1]))
