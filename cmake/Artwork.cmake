# The artwork and the font, compiled into the product library as byte arrays (namespace
# QuillmarkArt, header QuillmarkArtwork.h). Product code reaches them by file name through
# source/visuals/Artwork.h. The pictures are made by tools/artgen, the font by
# tools/fonts/make_font.py (see resources/README.md).
set(QUILLMARK_ARTWORK_FILES
    images/knob.png
    images/knob_ring.png
    images/ring.png
    images/ring_lit.png
    images/pill.png
    images/pill_lit.png
    images/wide.png
    images/wide_lit.png
    images/round.png
    images/round_lit.png
    images/triangle_dim.png
    images/triangle_mid.png
    images/triangle_bright.png
    images/triangle_button.png
    images/triangle_button_lit.png
    images/power.png
    images/power_lit.png
    images/tile.jpg
    images/logo.png
    fonts/Spartan-Medium.ttf)
list(TRANSFORM QUILLMARK_ARTWORK_FILES PREPEND ${CMAKE_SOURCE_DIR}/resources/)

juce_add_binary_data(QuillmarkArtwork
    NAMESPACE QuillmarkArt
    HEADER_NAME QuillmarkArtwork.h
    SOURCES ${QUILLMARK_ARTWORK_FILES})
set_target_properties(QuillmarkArtwork PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(Quillmark PRIVATE QuillmarkArtwork)
