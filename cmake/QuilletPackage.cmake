# The Debian package: `make deb` (cpack -G DEB in the build folder) makes
# quillet_<version>_<arch>.deb from the install rules of every folder, so a program or file
# installed by its own folder's CMakeLists.txt is packaged with no change here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR Brindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brindle <quillet@brindle.example>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CD+G karaoke player with a vocal remover")
# Lines of at most 79 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Quillet plays CD+G karaoke tracks: the graphics of a .cdg file drawn in step
with its music (WAV, MP3, WMA, Ogg, FLAC or M4A beside it), MP3+G zip files
and raw .bin CD images, in a window or full screen. It removes the lead vocal
and changes the key while playing, keeps a searchable library of the tracks
on disk and exports a track to a video.

The package also holds the command-line tools cdgexport, cdgrender, lrc2cdg
and quillet-library, and Skellan, a vocal remover usable from any GStreamer
pipeline as the element skellan.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries from the binaries, plus what GStreamer loads by name at run time: the decoders
# and demuxers of the audio kinds, the encoders of the export, the sound server's output.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, \
gstreamer1.0-libav, gstreamer1.0-pulseaudio")
# Key change loads Rubber Band when it is there; the manual opens through xdg-open; the
# player talks to a PulseAudio server (PipeWire's stands in for it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librubberband2, xdg-utils, pulseaudio | pipewire-pulse")

include(CPack)
