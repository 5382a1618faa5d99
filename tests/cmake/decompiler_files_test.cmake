# The files VELMORA_DECOMPILER_DIR carries: a Linux release folder (the program and every shared
# library beside it), a Windows build folder, and folders that serve as neither.
# Run as: cmake -DWORK=<scratch folder> -P decompiler_files_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VelmoraDecompilerFiles.cmake)

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got \"${actual}\", expected \"${expected}\"")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(linux ${WORK}/linux)
foreach(name Source2Viewer-CLI libSkiaSharp.so libe_sqlite3.so libvulkan.so.1 README.txt Source2Viewer-CLI.pdb)
  file(WRITE ${linux}/${name} "${name}")
endforeach()
file(MAKE_DIRECTORY ${linux}/runtimes.so)
velmora_decompiler_folder_files(${linux} names error)
expect("linux error" "${error}" "")
expect("linux files" "${names}" "Source2Viewer-CLI;libSkiaSharp.so;libe_sqlite3.so;libvulkan.so.1")

set(windows ${WORK}/windows)
foreach(name Source2Viewer-CLI.exe libSkiaSharp.dll spirv-cross.dll)
  file(WRITE ${windows}/${name} "${name}")
endforeach()
velmora_decompiler_folder_files(${windows} names error)
expect("windows error" "${error}" "")
expect("windows files" "${names}" "Source2Viewer-CLI.exe;libSkiaSharp.dll;spirv-cross.dll")

file(REMOVE ${windows}/spirv-cross.dll)
velmora_decompiler_folder_files(${windows} names error)
expect("windows without a library" "${error}" "VELMORA_DECOMPILER_DIR lacks ${windows}/spirv-cross.dll")
expect("windows without a library files" "${names}" "")

file(MAKE_DIRECTORY ${WORK}/empty)
velmora_decompiler_folder_files(${WORK}/empty names error)
expect("empty folder" "${error}"
  "VELMORA_DECOMPILER_DIR holds neither Source2Viewer-CLI.exe (Windows build) nor Source2Viewer-CLI (Linux release): ${WORK}/empty")

# The embedding names each file by its place: the table that exporter_files.cpp expands, and the
# assembler lines that include the bytes.
velmora_decompiler_embedding("Source2Viewer-CLI|${linux}/Source2Viewer-CLI;libSkiaSharp.so|${linux}/libSkiaSharp.so"
  asm table)
expect("table" "${table}"
  "VELMORA_CARRIED_FILE(0, \"Source2Viewer-CLI\")\nVELMORA_CARRIED_FILE(1, \"libSkiaSharp.so\")\n")
string(FIND "${asm}" "velmora_carried_file_1_begin:\n  .incbin \"${linux}/libSkiaSharp.so\"\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the assembler text lacks the second file: ${asm}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "decompiler folder files: ok")
