#pragma once
// The modules that the conversion script imports from Blender's Python. The conversion runs this
// statement first and the probe runs it before it reports the exporters, both in the tool
// environment, so that a Blender whose Python lacks one of them (NumPy, which the glTF importer
// needs too) is never offered for FBX or DAE.
namespace velmora::export_tools {

inline constexpr const char* blender_imports =
    "import bpy, json, math, mathutils, numpy, os, re, struct, sys, traceback, warnings, xml.etree.ElementTree, "
    "zlib, urllib.parse";

}  // namespace velmora::export_tools
