# GLSL 4.50 shaders compiled to SPIR-V at build time and embedded.
#
# kelvo_shaders(TARGET a.vert a.frag ...) compiles every file for Vulkan 1.3
# and adds a generated header "shaders/<name>_<stage>.h" to TARGET that
# defines `const uint32_t <name>_<stage>[]`. A vertex shader's entry point is
# named vs_main and a fragment shader's fs_main, whatever the GLSL calls main.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(kelvo_shaders target)
  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/${target}-shaders")
  set(outputs "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(ext "${src}" LAST_EXT)
    string(SUBSTRING "${ext}" 1 -1 stage)
    if(stage STREQUAL "vert")
      set(entry vs_main)
    elseif(stage STREQUAL "frag")
      set(entry fs_main)
    else()
      message(FATAL_ERROR "kelvo_shaders: ${src} is neither .vert nor .frag")
    endif()
    set(var "${name}_${stage}")
    set(out "${outdir}/shaders/${var}.h")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND "${GLSLANG_VALIDATOR}" -V --target-env vulkan1.3 -e ${entry} --source-entrypoint main
              --vn ${var} -o "${out}" "${abs}"
      DEPENDS "${abs}"
      COMMENT "Compiling shader ${src}"
      VERBATIM)
    list(APPEND outputs "${out}")
  endforeach()
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE "${outdir}")
endfunction()
