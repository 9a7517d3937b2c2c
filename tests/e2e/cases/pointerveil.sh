# pointerveil hides the pointer while it runs and shows it again when it ends.

# Inside Xephyr (started with the classic cursor) the nested server's cursor is the Xephyr window's cursor
# on the outer server, where XFixes reports it: 16x16 while shown, an empty 1x1 image while hidden.
outer_cursor_is() { [ "$(DISPLAY=$outer "$probe" cursor)" = "$1" ]; }
# Ended (a zombie waiting for its new parent counts as ended).
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

t_pointerveil_hides_pointer() {
  start_x Xvfb -screen 0 800x600x24
  outer=$DISP
  DISPLAY=$outer start_x Xephyr -retro -screen 640x480
  local inner=$DISP
  DISPLAY=$outer xdotool mousemove 300 200 mousemove 301 201
  sleep 0.3
  local shown hidden again
  shown=$(DISPLAY=$outer "$probe" cursor)
  [ "$shown" = "cursor 16x16 176" ] || fail "pointer not shown before pointerveil: $shown"
  DISPLAY=$inner "$veil" &
  local veil_pid=$!
  wait_for 30 outer_cursor_is "cursor 1x1 0" ||
    fail "the pointer is still shown while pointerveil runs: $(DISPLAY=$outer "$probe" cursor)"
  sleep 0.5
  hidden=$(DISPLAY=$outer "$probe" cursor)
  [ "$hidden" = "cursor 1x1 0" ] || fail "the pointer came back while pointerveil runs: $hidden"
  kill -0 "$veil_pid" 2>/dev/null || fail "pointerveil ended by itself"
  kill -TERM "$veil_pid"
  local rc=0
  wait "$veil_pid" || rc=$?
  [ "$rc" = 0 ] || fail "pointerveil ended with status $rc on SIGTERM"
  wait_for 30 outer_cursor_is "cursor 16x16 176" ||
    fail "the pointer is not shown again: $(DISPLAY=$outer "$probe" cursor)"
  # Started by a program that is then killed (a crash), it ends too and the pointer comes back.
  DISPLAY=$inner bash -c '"$0" & echo $! >"$1"; wait' "$veil" "$work/veil.pid" &
  local parent=$!
  wait_for 30 outer_cursor_is "cursor 1x1 0" || fail "the pointer is still shown under a second pointerveil"
  veil_pid=$(cat "$work/veil.pid")
  kill -KILL "$parent"
  wait "$parent" 2>/dev/null
  wait_for 30 outer_cursor_is "cursor 16x16 176" ||
    fail "the pointer stays hidden after the program that started pointerveil was killed"
  wait_for 30 gone "$veil_pid" || fail "pointerveil outlived the program that started it"
}
