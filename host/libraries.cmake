# The host's platform-free libraries, one list of sources for both trees: included by host/CMakeLists.txt (Linux)
# and host/windows/CMakeLists.txt (mingw-w64). The includer sets QW_HOST_DIR, QW_WARNINGS and QW_BROTLIDEC (its
# platform's Brotli decoder target) and has defined quellwatch_embedded (the generated UiBundle and window icon).
#
# The libraries depend one way, and the folders under src/ carry their names:
#   quellwatch_core      src/core/               manifest, context, assets, bundle (+ the embedded table)
#   quellwatch_shell     src/shell/              the shell interface over the context
#   quellwatch_host      src/host/               DesktopHost's start-up sequence over the shell interface, with
#                        src/platform/           its one platform seam (the context thread's stack)
#   quellwatch_shell_*   src/shell/<backend>/    one backend per platform, defined by the platform's tree
# and only the executable names a backend.
set(QW_SRC ${QW_HOST_DIR}/src)

add_library(quellwatch_core STATIC
  ${QW_SRC}/core/assets.cpp
  ${QW_SRC}/core/brotli.cpp
  ${QW_SRC}/core/context.cpp
  ${QW_SRC}/core/csp.cpp
  ${QW_SRC}/core/glob_pattern.cpp
  ${QW_SRC}/core/manifest.cpp
  ${QW_SRC}/core/manifest_data.cpp
  ${QW_SRC}/core/semver.cpp
  ${QW_SRC}/core/sniff.cpp
  ${QW_SRC}/core/url.cpp)
target_include_directories(quellwatch_core PUBLIC ${QW_SRC})
target_compile_options(quellwatch_core PRIVATE ${QW_WARNINGS})
target_link_libraries(quellwatch_core PUBLIC qw_common quellwatch_embedded PRIVATE ${QW_BROTLIDEC})

add_library(quellwatch_shell STATIC ${QW_SRC}/shell/shell.cpp)
target_compile_options(quellwatch_shell PRIVATE ${QW_WARNINGS})
target_link_libraries(quellwatch_shell PUBLIC quellwatch_core)

add_library(quellwatch_host STATIC ${QW_SRC}/host/context_thread.cpp ${QW_SRC}/host/desktop_host.cpp)
target_compile_options(quellwatch_host PRIVATE ${QW_WARNINGS})
target_link_libraries(quellwatch_host PUBLIC quellwatch_shell)
if(WIN32)
  target_sources(quellwatch_host PRIVATE ${QW_SRC}/platform/stack_thread_win32.cpp)
else()
  target_sources(quellwatch_host PRIVATE ${QW_SRC}/platform/stack_thread_posix.cpp)
  target_link_libraries(quellwatch_host PRIVATE Threads::Threads)
endif()
