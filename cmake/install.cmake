# What `cmake --install` puts under the prefix: the program, its data (the
# demo world and every file the program looks for by default, flat in the data
# directory, so that a bare name such as demo.wld or tower.plg is found there),
# the loadable-driver directory with the drivers built into build/drivers, the
# documents, the manual page, and a desktop entry with its icon.
install(TARGETS kelvara RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kelvara-convert)
  install(TARGETS kelvara-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/demo/ DESTINATION ${KELVARA_INSTALL_DATADIR}
        PATTERN "*.png" EXCLUDE)
# The glove's default cursors: the hand figure handsm.fig with its parts, and ptrcur.plg.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/hand/ DESTINATION ${KELVARA_INSTALL_DATADIR})
install(DIRECTORY DESTINATION ${KELVARA_INSTALL_DRIVERDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/drivers/ DESTINATION ${KELVARA_INSTALL_DRIVERDIR} OPTIONAL
        FILES_MATCHING PATTERN "*.so")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.txt" PATTERN "*.cfg" PATTERN "*.wld"
        PATTERN "*.plg")
install(FILES ${CMAKE_SOURCE_DIR}/docs/kelvara.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/kelvara.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/kelvara.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
