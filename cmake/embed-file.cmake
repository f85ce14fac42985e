# Writes a C++ source holding a file's bytes, so a program serves them without reading any file
# at run time. cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed-file.cmake
# The source defines: extern const unsigned char SYMBOL[]; extern const unsigned long long SYMBOL_size;
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# A line break every few bytes keeps the source readable by the compiler's diagnostics.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT} by cmake/embed-file.cmake; do not edit.\n"
     "extern const unsigned char ${SYMBOL}[];\nextern const unsigned long long ${SYMBOL}_size;\n"
     "const unsigned char ${SYMBOL}[] = {\n${bytes}0};\nconst unsigned long long ${SYMBOL}_size = ${size};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
