# Files built into the binary: written as C++ byte arrays at configure time, and
# re-read whenever the source file changes.

function(qm_write_embed in_file symbol out_cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in_file})
  file(READ ${in_file} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(WRITE ${out_cpp}
    "#include <cstddef>\n#include <cstdint>\nnamespace qm::embedded {\n"
    "extern const std::uint8_t ${symbol}[];\nextern const std::size_t ${symbol}_size;\n"
    "const std::uint8_t ${symbol}[] = {\n${bytes}0x00};\n"
    "const std::size_t ${symbol}_size = ${size};\n}\n")
endfunction()

# The 2-D layer's built-in font.
function(qm_embed_font ttf symbol out_var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.cpp)
  if(NOT EXISTS ${out} OR ${ttf} IS_NEWER_THAN ${out})
    qm_write_embed(${ttf} ${symbol} ${out})
  else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ttf})
  endif()
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# GLSL sources: one symbol per file, named shader_<file name without extension>.
function(qm_embed_shaders files out_var)
  set(outs "")
  foreach(f ${files})
    get_filename_component(n ${f} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embed/shader_${n}.cpp)
    qm_write_embed(${f} shader_${n} ${out})
    list(APPEND outs ${out})
  endforeach()
  set(${out_var} ${outs} PARENT_SCOPE)
endfunction()
