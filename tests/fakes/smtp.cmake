# The SMTP server of the tests (aiosmtpd, run as a child process) and the reader of the
# messages it saves.
find_package(nlohmann_json REQUIRED)
list(APPEND KOVR_FAKES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/smtp.cpp)
list(APPEND KOVR_FAKES_DEPS platform nlohmann_json::nlohmann_json)
