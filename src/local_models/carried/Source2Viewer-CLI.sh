#!/bin/sh
# Carried when the build has neither the decompiler stand-in nor a real decompiler folder.
echo "This Velmora build carries no Source 2 decompiler" >&2
exit 1
