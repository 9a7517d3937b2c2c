# Custom skins in the real program: the skin agent syncing from a skins service on the loopback
# interface (tests/e2e/skins_service.js), the stored skins at the next start, a bad skin file.

# start_skins_service: the service serving $work/svc; its URL in SVC.
start_skins_service() {
  mkdir -p "$work/svc/get"
  rm -f "$work/svc/port"
  node "$here/skins_service.js" "$work/svc" 2>"$work/svc.err" &
  pids+=($!)
  wait_for 50 test -s "$work/svc/port" || fail "the skins service did not start: $(cat "$work/svc.err")"
  SVC=http://127.0.0.1:$(cat "$work/svc/port")
}

# skin_bundle NAME COLOUR: a valid bundle whose one layer is a 128x128 PNG of that colour.
skin_bundle() {
  local png
  png=$(convert -size 128x128 "xc:$2" -fill white -draw 'circle 40,40 40,10' png:- | base64 -w0)
  printf '{"skin":{"formatVersion":1,"name":"%s","cursor":{"hotspot":[4,4],"layers":[{"asset":"assets/a.png"}]}},"images":{"assets/a.png":"%s"}}' \
    "$1" "$png"
}

# serve_skin UUID REVISION FILE [DIGEST]: puts the bundle in FILE up and prints its list entry.
serve_skin() {
  cp "$3" "$work/svc/get/$1"
  printf '{"id":"%s","revision":%s,"digest":"%s","received":0}' "$1" "$2" "${4:-$(sha256sum <"$3" | cut -d' ' -f1)}"
}

seen() { grep -c "$1" "$work/svc/requests.log" 2>/dev/null || true; }

# Linked by a skin-agent.json, the program lists, fetches, stores and acknowledges a skin, and the
# settings page lists it with its icon; a second skin whose digest does not match is reported to the
# settings page; at the next start the stored skin is there before any request.
t_wisplet_skins_sync() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home skins-sync
  export WSP_SHELL_TRACE=1
  start_skins_service
  export WISPLET_SKINS_SERVICE=$SVC
  local cfg=$XDG_CONFIG_HOME/com.wisplet.desktop
  local a=5d1f3c2e-8a4b-4c6d-9e0f-1a2b3c4d5e6f b=0b000000-0000-4000-8000-00000000000b
  mkdir -p "$cfg"
  printf '{"server":"%s","token":"t"}' "$SVC" >"$cfg/skin-agent.json"
  skin_bundle "橙色" orange >"$work/a.json"
  skin_bundle "Blue" blue >"$work/b.json"

  # Until the service has a list, each cycle's failure reaches the settings page.
  start_program sync
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/sync.err")"
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:skin_error "HTTP status server error (500) for url (' "$work/sync.err" ||
    fail "no wsp:skin_error for a failing list: $(grep skin_error "$work/sync.err")"
  echo "[$(serve_skin "$a" 3 "$work/a.json")]" >"$work/svc/list.json"
  local file=$cfg/skins/$a.json
  wait_for 100 test -s "$file" || fail "the skin was not stored; requests: $(cat "$work/svc/requests.log" 2>/dev/null)"
  [ "$(stat -c %a "$file")" = 600 ] || fail "the skin file has mode $(stat -c %a "$file")"
  [ "$(stat -c %a "$cfg/skin-device.json")" = 600 ] || fail "skin-device.json has mode $(stat -c %a "$cfg/skin-device.json")"
  local device
  device=$(tr -d '"' <"$cfg/skin-device.json")
  [ "${#device}" = 72 ] || fail "device id of ${#device} characters"
  # Every request carries the device id as its bearer credential, and the id is never written out.
  [ "$(grep -vc '"authorization":"Bearer '"$device"'"' "$work/svc/requests.log")" = 0 ] ||
    fail "a request without the device id: $(cat "$work/svc/requests.log")"
  ! grep -q "$device" "$work/sync.err" "$work/sync.out" || fail "the device id reached the program's output"
  wait_for 50 grep -q '"path":"/skins/v1/received","authorization":"[^"]*","contentType":"application/json","body":"{\\"id\\":\\"'"$a"'\\",\\"revision\\":3,' \
    "$work/svc/requests.log" || fail "no receipt: $(cat "$work/svc/requests.log")"
  [ "$(seen "/skins/v1/get/$a")" = 1 ] || fail "the skin was fetched $(seen "/skins/v1/get/$a") times"
  grep -q '^wsp-trace: deliver settings wsp:skin_updated "skin-'"$a"'"$' "$work/sync.err" ||
    fail "no wsp:skin_updated reached the settings page"
  wait_for 50 grep -q '^wsp-trace: deliver settings wsp:state .*"skins":\[\["skin-'"$a"'","橙色"\]\]' "$work/sync.err" ||
    fail "no snapshot lists the skin"
  # The stored file is the bundle written back compact, its version first.
  grep -q '^{"version":{"id":"'"$a"'","revision":3,"digest":"[0-9a-f]\{64\}","received":0},"bundle":{"images":' "$file" ||
    fail "skin file: $(head -c 200 "$file")"

  # The page shows the skin's card with its icon (the orange layer) in the custom skins grid.
  local id
  id=$(role_windows settings)
  wait_for 50 is_viewable "$id" || fail "the settings window is not shown"
  import -window "$id" "$work/skins-sync.png"

  # A second skin served with a digest that does not match: one error text to the settings page, every
  # cycle, while the first skin stays and is not fetched again.
  echo "[$(serve_skin "$a" 3 "$work/a.json"),$(serve_skin "$b" 1 "$work/b.json" "$(printf '0%.0s' {1..64})")]" \
    >"$work/svc/list.json"
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:skin_error "'"$b"' 皮肤版本已变化或内容校验失败"$' "$work/sync.err" ||
    fail "no wsp:skin_error for the second skin: $(grep skin_error "$work/sync.err")"
  [ ! -e "$cfg/skins/$b.json" ] || fail "the skin with the wrong digest was stored"
  [ "$(seen "/skins/v1/get/$a")" = 1 ] || fail "the unchanged skin was fetched again"
  sleep 1
  import -window "$id" "$work/skins-error.png"

  # "查看作品" opens the work card, which gets the skin from the program through skin_board: its
  # large figure is the orange layer. The card loads the renderer, hence the long wait.
  local x y
  read -r x y _ < <(geometry "$id")
  xdotool mousemove $((x + 83)) $((y + 380)) click 1
  board_shown() { import -window "$id" "$work/skins-board.png" && [ "$(pixel "$work/skins-board.png" 240 300)" = "#FFA500" ]; }
  wait_for 300 board_shown || fail "the work card does not show the skin: $(pixel "$work/skins-board.png" 240 300)"
  # Below the name, the skin at actual size (48 px) beside its caption.
  sleep 0.5
  import -window "$id" "$work/skins-board.png"
  [ "$(pixel "$work/skins-board.png" 86 470)" = "#FFA500" ] ||
    fail "the work card shows no actual-size figure: $(pixel "$work/skins-board.png" 86 470)"
  stop_all

  # The next start has the stored skin in its first snapshot.
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_program again --autostart
  wait_for 100 grep -q '^wsp-trace: deliver [a-z0-9-]* wsp:state .*"skins":\[\["skin-'"$a"'","橙色"\]\]' "$work/again.err" ||
    fail "the stored skin is not in the state after a restart: $(grep -m1 'wsp:state' "$work/again.err")"
}

# A folder named like a skin file keeps the program from starting, with the system's text.
t_wisplet_skins_bad_file() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home skins-bad
  local cfg=$XDG_CONFIG_HOME/com.wisplet.desktop
  mkdir -p "$cfg/skins/5d1f3c2e-8a4b-4c6d-9e0f-1a2b3c4d5e6f.json"
  local rc=0
  session "$work/skins-bad.err" timeout 30 "$wisplet" >"$work/skins-bad.out" || rc=$?
  [ "$rc" = 1 ] || fail "exit status $rc, not 1"
  grep -q '^error while running Wisplet: ' "$work/skins-bad.err" || fail "standard error: $(cat "$work/skins-bad.err")"
  [ -s "$cfg/skin-device.json" ] || fail "no device id was made before the skins were read"
}

# A skin that the service lists with its id in capitals is one skin after a restart too: the stored file
# loads under the lower-case key the agent uses, so nothing is fetched again and every snapshot and the
# tray name it once; a settings.json that saved it as "skin-" and its 32 plain digits selects it.
t_wisplet_skins_one_key() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home skins-one-key
  export WSP_SHELL_TRACE=1
  start_skins_service
  export WISPLET_SKINS_SERVICE=$SVC
  local cfg=$XDG_CONFIG_HOME/com.wisplet.desktop
  local a=5d1f3c2e-8a4b-4c6d-9e0f-1a2b3c4d5e6f
  local upper=${a^^}
  mkdir -p "$cfg"
  printf '{"server":"%s","token":"t"}' "$SVC" >"$cfg/skin-agent.json"
  printf '{"pack":"skin-%s","enabled":true}' "${upper//-/}" >"$cfg/settings.json"
  skin_bundle "大写" orange >"$work/a.json"
  cp "$work/a.json" "$work/svc/get/$a"
  printf '[{"id":"%s","revision":1,"digest":"%s","received":0}]' "$upper" "$(sha256sum <"$work/a.json" | cut -d' ' -f1)" \
    >"$work/svc/list.json"

  start_program first --autostart
  wait_for 150 test -s "$cfg/skins/$a.json" || fail "the skin was not stored: $(cat "$work/svc/requests.log" 2>/dev/null)"
  grep -q '"id":"'"$upper"'"' "$cfg/skins/$a.json" || fail "the stored version lost the listed text"
  wait_for 50 grep -q '^wsp-trace: deliver settings wsp:state .*"skins":\[\["skin-'"$a"'","大写"\]\]' "$work/first.err" ||
    fail "no snapshot lists the skin"
  stop_all

  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  start_skins_service
  export WISPLET_SKINS_SERVICE=$SVC
  : >"$work/svc/requests.log"
  start_program again --autostart
  # A whole pass: its receipt comes after the entry's fetch, were there one.
  wait_for 150 grep -q '"path":"/skins/v1/received"' "$work/svc/requests.log" ||
    fail "no pass after the restart: $(cat "$work/svc/requests.log")"
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/again.err" || fail "no snapshot after the restart"
  sleep 1
  [ "$(seen "/skins/v1/get/")" = 0 ] || fail "the stored skin was fetched again"
  local states
  states=$(grep '^wsp-trace: deliver settings wsp:state ' "$work/again.err")
  local named
  # The snapshot's keys are sorted: "spotlight" follows "skins".
  named=$(echo "$states" | sed -E 's/.*"skins":(.*),"spotlight":.*/\1/' | awk -v id="$a" '{ l = tolower($0); print gsub(id, "", l) }' | sort -u)
  [ "$named" = 1 ] || fail "snapshots name the skin $named times: $(echo "$states" | grep -o '"skins":.*,"spotlight"' | sort -u)"
  echo "$states" | tail -1 | grep -q '"skins":\[\["skin-'"$a"'","大写"\]\]' || fail "the last snapshot: $(echo "$states" | tail -1 | grep -o '"skins":.*')"
  # The saved pack, in another form, is the skin.
  echo "$states" | tail -1 | grep -q '"pack":"skin-'"$a"'"' || fail "the saved pack was not applied: $(echo "$states" | tail -1 | grep -o '"pack":"[^"]*"')"
  grep -q '^wsp-trace: deliver overlay wsp:pack "skin-'"$a"'"$' "$work/again.err" || fail "no overlay was sent the skin"
  # One tray row.
  local rows
  rows=$(tray_call again com_wisplet_desktop_main GetLayout int32:0 int32:-1 array:string:label | grep -c '"大写"')
  [ "$rows" = 1 ] || fail "the tray lists the skin $rows times"
}
