# `make package`: a Debian package of what packaging/ installs, under /usr.
# Its dependencies are the shared libraries' packages (dpkg-shlibdeps) plus
# what the program loads at run time without linking it: the GStreamer
# plugins of its pipelines, the web engine's helper process, the fonts of
# the Korean texts and the library index's SQLite driver.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qb731)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QB731 Companion developers")
set(CPACK_PACKAGE_CONTACT ${QB731_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QB731_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QB731_HOMEPAGE})
# CPack indents the lines after the first and writes an empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "viewer and settings editor of the QB731 dash camera
The desktop companion of the QB731 car dash camera. It plays the clips of
the camera's memory card with their sound, and shows in step with the
picture the speed, the GPS position on a map and the G-sensor trace. It
steps frame by frame, zooms and pans, saves snapshots and prints frames.

Its settings editor changes the camera's settings on the memory card.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, libqt6webenginecore6-bin, fonts-noto-cjk, libqt6sql6-sqlite")
# The export's overlay: textoverlay (gstreamer1.0-x); x264 is linked, so the
# package depends on it through the binary.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-x")
# The PostgreSQL driver only for a library shared through a server.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
