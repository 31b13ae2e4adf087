# Writes OUTPUT, a C++ file holding every FOLDER/bitmap_<id>.png as a byte array, listed in kEmbeddedBitmaps.
file(GLOB files ${FOLDER}/bitmap_*.png)
list(SORT files)
set(arrays "")
set(entries "")
foreach(file ${files})
  get_filename_component(name ${file} NAME_WE)
  string(REGEX REPLACE "^bitmap_" "" id ${name})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char kBitmap${id}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries "    {${id}, kBitmap${id}, sizeof(kBitmap${id})},\n")
endforeach()
list(LENGTH files count)
file(WRITE ${OUTPUT}.tmp
"// Made by resources/embed_bitmaps.cmake from resources/bitmaps at build time.
#include \"resources/embedded_bitmaps.h\"

namespace lumo {
namespace {

${arrays}}  // namespace

const EmbeddedBitmap kEmbeddedBitmaps[] = {
${entries}};
const std::size_t kEmbeddedBitmapCount = ${count};

}  // namespace lumo
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
