# morva_embed(TARGET SYMBOL FILE): compiles FILE's bytes into TARGET with an
# assembler .incbin (no giant brace list for the compiler to choke on) and
# declares them in <generated>/embed/SYMBOL.h as
#   morva::embed::SYMBOL() -> std::span<const unsigned char>
function(morva_embed target symbol file)
  get_filename_component(file ${file} ABSOLUTE)
  set(dir ${CMAKE_BINARY_DIR}/generated/embed)
  file(MAKE_DIRECTORY ${dir})
  set(asm ${dir}/${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata
    .balign 16
    .global morva_embed_${symbol}_begin
morva_embed_${symbol}_begin:
    .incbin \"${file}\"
    .global morva_embed_${symbol}_end
morva_embed_${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  file(WRITE ${dir}/${symbol}.h.in
"#pragma once
#include <span>
extern \"C\" const unsigned char morva_embed_${symbol}_begin[];
extern \"C\" const unsigned char morva_embed_${symbol}_end[];
namespace morva::embed {
inline std::span<const unsigned char> ${symbol}() {
  return {morva_embed_${symbol}_begin, morva_embed_${symbol}_end};
}
}  // namespace morva::embed
")
  configure_file(${dir}/${symbol}.h.in ${dir}/${symbol}.h COPYONLY)
  target_sources(${target} PRIVATE ${asm})
endfunction()
