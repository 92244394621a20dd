# Files compiled into a target as text.
#
# kelvo_embed(TARGET HEADER VAR file...) generates the header HEADER (a path
# relative to the target's generated folder, included by that path) that
# defines `kelvo::embedded::VAR`: an array of {name, text} in the order given,
# where name is the file name without its last extension. The header is made
# again whenever one of the files changes.
set(KELVO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake")

function(kelvo_embed target header var)
  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/${target}-embedded")
  set(out "${outdir}/${header}")
  set(files "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    list(APPEND files "${abs}")
  endforeach()
  string(REPLACE ";" "|" file_arg "${files}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DVAR=${var}" "-DFILES=${file_arg}" -P "${KELVO_EMBED_SCRIPT}"
    DEPENDS ${files} "${KELVO_EMBED_SCRIPT}"
    COMMENT "Embedding ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_include_directories(${target} PRIVATE "${outdir}")
endfunction()
