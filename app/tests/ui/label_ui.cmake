if(app_ui_tests_TESTS)
  set_tests_properties(${app_ui_tests_TESTS} PROPERTIES LABELS "app;ui")
endif()
