# SPDX-License-Identifier: BSD-3-Clause
# Clean-up that adds up: each sourcing script registers what must be undone
# and every registered command runs when the shell exits, the last one
# registered first, whether the script ends normally, fails or is stopped.
# A plain `trap ... EXIT` would replace the clean-up that another helper
# registered before it.
#   on_exit 'COMMAND'

ON_EXIT_COMMANDS=()

run_on_exit() {
  local i
  for ((i = ${#ON_EXIT_COMMANDS[@]} - 1; i >= 0; i--)); do
    eval "${ON_EXIT_COMMANDS[i]}" || true
  done
  ON_EXIT_COMMANDS=()
}

on_exit() {
  ON_EXIT_COMMANDS+=("$1")
  trap run_on_exit EXIT
  # A signal ends the script through exit, so that the EXIT trap runs.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
