# Sourced by the test scripts that need an X display of their own:
#   start_xvfb DIR   starts Xvfb on a free display, logging to DIR/xvfb.log, and exports DISPLAY;
#                    its process ID is in $xvfb_pid (stop it with: kill "$xvfb_pid").
start_xvfb() {
  local dir=$1
  exec 3>"$dir/display"
  # -noreset: an X server resets when its last client leaves, and a client connecting during the
  # reset is refused; a test that starts one program after another must never meet that.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
}
