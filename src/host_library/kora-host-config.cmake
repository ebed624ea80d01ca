# SPDX-License-Identifier: MIT
# find_package(kora-host): the imported targets kora::host (shared) and kora::host_static.
include(${CMAKE_CURRENT_LIST_DIR}/kora-host-targets.cmake)
