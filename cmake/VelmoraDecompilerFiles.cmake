# The decompiler files a build carries from VELMORA_DECOMPILER_DIR: a Windows build
# ("Source2Viewer-CLI.exe" with "libSkiaSharp.dll" and "spirv-cross.dll") or a Linux release
# ("Source2Viewer-CLI" with every shared library beside it). Script-mode safe, so a test can run it.

# Sets names_var to the file names, the program first; error_var to a text when the folder cannot serve.
function(velmora_decompiler_folder_files dir names_var error_var)
  set(names "")
  set(error "")
  if(EXISTS "${dir}/Source2Viewer-CLI.exe")
    set(names Source2Viewer-CLI.exe libSkiaSharp.dll spirv-cross.dll)
  elseif(EXISTS "${dir}/Source2Viewer-CLI")
    file(GLOB libraries LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*.so" "${dir}/*.so.*")
    list(SORT libraries)
    set(names Source2Viewer-CLI ${libraries})
  else()
    set(error "VELMORA_DECOMPILER_DIR holds neither Source2Viewer-CLI.exe (Windows build) nor Source2Viewer-CLI (Linux release): ${dir}")
  endif()
  foreach(name IN LISTS names)
    if(error)
      break()
    endif()
    # The names end up inside quoted assembler and C++ text.
    if(name MATCHES "[\"\\\\]")
      set(error "VELMORA_DECOMPILER_DIR holds a file name that cannot be carried: ${name}")
    elseif(NOT EXISTS "${dir}/${name}" OR IS_DIRECTORY "${dir}/${name}")
      set(error "VELMORA_DECOMPILER_DIR lacks ${dir}/${name}")
    endif()
  endforeach()
  if(error)
    set(names "")
  endif()
  set(${names_var} "${names}" PARENT_SCOPE)
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# Sets asm_var to the assembler text that includes each file between two symbols, and table_var to
# the table lines that exporter_files.cpp expands. files: "name|path" pairs, the program first.
function(velmora_decompiler_embedding files asm_var table_var)
  set(asm "")
  set(table "")
  set(index 0)
  foreach(pair IN LISTS files)
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} name)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${pair}" ${after} -1 path)
    string(APPEND asm
      "  .balign 16\n"
      "  .globl velmora_carried_file_${index}_begin\n"
      "  .hidden velmora_carried_file_${index}_begin\n"
      "velmora_carried_file_${index}_begin:\n"
      "  .incbin \"${path}\"\n"
      "  .globl velmora_carried_file_${index}_end\n"
      "  .hidden velmora_carried_file_${index}_end\n"
      "velmora_carried_file_${index}_end:\n")
    string(APPEND table "VELMORA_CARRIED_FILE(${index}, \"${name}\")\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(${asm_var} "${asm}" PARENT_SCOPE)
  set(${table_var} "${table}" PARENT_SCOPE)
endfunction()
