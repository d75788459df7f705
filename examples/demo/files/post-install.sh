#!/bin/sh
# Run by the installer's Setup command, in the destination folder, after a
# clean installation.
echo "post-install.sh: the demo is installed in $(pwd)"
date > setup-ran.txt
