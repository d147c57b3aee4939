# Read by cpack for each kind of package. The Debian package carries the
# licence in its copyright file only, as Debian asks; every other archive
# also has LICENSE itself.
if(CPACK_GENERATOR STREQUAL "DEB")
  string(REPLACE ";ALL;" ";Unspecified;" CPACK_INSTALL_CMAKE_PROJECTS
         "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()
