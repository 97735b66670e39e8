#!/usr/bin/python3
"""Writes each file's version into the MSI's File table, which wixl leaves empty: Windows Installer replaces an
installed file on upgrade only when the new one carries a higher version (an unversioned file that the user's
machine already has is kept). The version is the file's own, read from its VS_FIXEDFILEINFO.
    msi_file_versions.py MSI FILE_ID=PATH...
"""
import subprocess
import sys

import pefile


def file_version(path):
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    info = image.VS_FIXEDFILEINFO[0]
    return "%d.%d.%d.%d" % (info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF, info.FileVersionLS >> 16,
                            info.FileVersionLS & 0xFFFF)


def main():
    msi = sys.argv[1]
    for pair in sys.argv[2:]:
        file_id, path = pair.split("=", 1)
        version = file_version(path)
        query = "UPDATE `File` SET `Version` = '%s' WHERE `File` = '%s'" % (version, file_id)
        subprocess.run(["msibuild", msi, "-q", query], check=True)
        print("MSI: %s version %s" % (file_id, version))


if __name__ == "__main__":
    main()
