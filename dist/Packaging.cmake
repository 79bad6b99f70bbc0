# The Debian package, made with `cpack -G DEB` in a build configured for /usr
# (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talmoren-terminal)
set(CPACK_PACKAGE_VENDOR TALMOREN)
set(CPACK_PACKAGE_CONTACT "TALMOREN <support@talmoren.com>"
    CACHE STRING "The package's maintainer, as name and address")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal for TALMOREN devices")
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop serial terminal for TALMOREN devices (NV30, NV40, VEK2).
It finds the device's baud rate by itself, then runs an interactive
session that can be logged live to a file, exported, printed, or used
to send a text file to the device.
.
Comes with talmoren-simulator, a simulated device on a pseudo-terminal.]])
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.talmoren.com/terminal/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The revision is the newest changelog entry's (dist/Changelog.cmake), so the package's version
# is the one its changelog.Debian.gz starts with.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALMOREN_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its platform plugin at run time, out of sight of the library scan, and cannot
# open a window without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_STRIP_FILES ON)
# Folders the package makes get the usual modes whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
