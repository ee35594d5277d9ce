#!/usr/bin/env bash
# The desktop fakes through tessaron-invoke: the shortcut summons the panel at
# the cursor, the taskbar presence follows the held shortcut, an open capture
# keeps the panel where it is, the close accelerator and the tray; the fake
# screen, drag source and save dialog behind the screenshot, drag and save
# commands.
# Usage: desktop_fake_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
begin_run

# Events come from the press threads, in no fixed order with the answers:
# they are left out here and counted with fake:wait_event.
answers_only=1

check shortcut '{"id":1,"cmd":"fake:panel","args":{"physicalWidth":720,"scale":2.0}}
{"id":2,"cmd":"fake:press_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":3,"cmd":"register_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":4,"cmd":"fake:wait"}
{"id":5,"cmd":"fake:pointer","args":{"x":1000,"y":400}}
{"id":6,"cmd":"fake:press_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":7,"cmd":"fake:wait_event","args":{"name":"shortcut","timeoutMs":60000}}
{"id":8,"cmd":"fake:panel"}
{"id":9,"cmd":"fake:take_shortcut","args":{"shortcut":"ALT+CONTROL+1"}}
{"id":10,"cmd":"register_shortcut","args":{"shortcut":"ALT+CONTROL+1"}}
{"id":11,"cmd":"fake:wait"}
{"id":12,"cmd":"unregister_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":13,"cmd":"fake:wait"}
{"id":14,"cmd":"fake:panel"}
{"id":15,"cmd":"fake:pointer"}
{"id":16,"cmd":"get_mouse_position"}
{"id":17,"cmd":"fake:take_shortcut","args":{"shortcut":"SUPER"}}' \
'{"id":1,"ok":{"exists":true,"visible":false,"topLeft":[0.0,0.0],"level":"panel","shown":0,"lastShow":null,"inTaskbar":true,"hotkeys":0}}
{"id":2,"ok":{"pressed":false}}
{"id":3,"ok":null}
{"id":4,"ok":null}
{"id":5,"ok":null}
{"id":6,"ok":{"pressed":true}}
{"id":7,"ok":{"count":1}}
{"id":8,"ok":{"exists":true,"visible":true,"topLeft":[820.0,400.0],"level":"panel","shown":1,"lastShow":{"placement":"floating_at","focus":true},"inTaskbar":false,"hotkeys":1}}
{"id":9,"ok":null}
{"id":10,"err":"Failed to register shortcut \"ALT+CONTROL+1\": the key is grabbed by another client"}
{"id":11,"ok":null}
{"id":12,"ok":null}
{"id":13,"ok":null}
{"id":14,"ok":{"exists":true,"visible":true,"topLeft":[820.0,400.0],"level":"panel","shown":1,"lastShow":{"placement":"floating_at","focus":true},"inTaskbar":true,"hotkeys":0}}
{"id":15,"ok":null}
{"id":16,"ok":[0,0]}
{"id":17,"err":"No key found in the shortcut"}' 0

check capture_and_menu '{"id":1,"cmd":"register_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":2,"cmd":"fake:wait"}
{"id":3,"cmd":"fake:capture_open","args":{"open":true}}
{"id":4,"cmd":"fake:press_shortcut","args":{"shortcut":"SUPER+SHIFT+V"}}
{"id":5,"cmd":"fake:wait_event","args":{"name":"shortcut","timeoutMs":60000}}
{"id":6,"cmd":"fake:panel"}
{"id":7,"cmd":"fake:menu","args":{"id":"hide-main-window","keyWindow":"other"}}
{"id":8,"cmd":"fake:panel"}
{"id":9,"cmd":"fake:menu","args":{"id":"hide-main-window","keyWindow":"panel"}}
{"id":11,"cmd":"fake:panel","args":{"waitVisible":false}}
{"id":12,"cmd":"fake:tray","args":{"id":"quit"}}' \
'{"id":1,"ok":null}
{"id":2,"ok":null}
{"id":3,"ok":null}
{"id":4,"ok":{"pressed":true}}
{"id":5,"ok":{"count":1}}
{"id":6,"ok":{"exists":true,"visible":true,"topLeft":[0.0,0.0],"level":"panel","shown":1,"lastShow":{"placement":"unchanged","focus":true},"inTaskbar":false,"hotkeys":1}}
{"id":7,"ok":{"chosen":true,"closedOther":1}}
{"id":8,"ok":{"exists":true,"visible":true,"topLeft":[0.0,0.0],"level":"panel","shown":1,"lastShow":{"placement":"unchanged","focus":true},"inTaskbar":false,"hotkeys":1}}
{"id":9,"ok":{"chosen":true,"closedOther":1}}
{"id":11,"ok":{"exists":true,"visible":false,"topLeft":[0.0,0.0],"level":"panel","shown":1,"lastShow":{"placement":"unchanged","focus":true},"inTaskbar":false,"hotkeys":1}}
{"id":12,"ok":{"chosen":true}}' 0

# One call at a time: the commands behind these verbs run as tasks.
start_tool
call 1 '{"id":1,"cmd":"fake:screen","args":{"access":"sometimes"}}'
[[ $answer == '{"id":1,"err":"invalid args for fake:screen: '*'access is granted, denied or no_service"}' ]] ||
  fail "odd access: $answer"
call 2 '{"id":2,"cmd":"begin_screenshot_capture"}'
[[ $answer == '{"id":2,"err":{"kind":"failed","message":"The fake screen has no picture"}}' ]] || fail "no picture: $answer"
call 3 '{"id":3,"cmd":"fake:screen","args":{"width":4,"height":2,"rgb":[0,0,255],"bounds":{"x":10,"y":20,"width":4,"height":2}}}'
[[ $answer == '{"id":3,"ok":{"accessRequests":0,"captures":1}}' ]] || fail "screen: $answer"
call 4 '{"id":4,"cmd":"begin_screenshot_capture"}'
[[ $answer == '{"id":4,"ok":{"path":"'*'.png","width":4,"height":2,"frame":{"x":10.0,"y":20.0,"width":4.0,"height":2.0}}}' ]] ||
  fail "begin: $answer"
call 5 '{"id":5,"cmd":"crop_screenshot_capture","args":{"sx":0,"sy":0,"width":2,"height":1}}'
png=$(sed -nE 's/^\{"id":5,"okBytes":"([^"]+)"\}$/\1/p' <<<"$answer" | base64 -d | od -An -tx1 -j16 -N8 | tr -d ' \n')
[[ $png == 0000000200000001 ]] || fail "crop: $answer"
call 6 '{"id":6,"cmd":"end_screenshot_capture","args":{"keepPixels":false}}'
call 7 '{"id":7,"cmd":"fake:screen","args":{"access":"denied"}}'
call 8 '{"id":8,"cmd":"begin_screenshot_capture"}'
[[ $answer == '{"id":8,"err":{"kind":"screen-recording-access"}}' ]] || fail "denied: $answer"
call 9 '{"id":9,"cmd":"fake:screen"}'
[[ $answer == '{"id":9,"ok":{"accessRequests":1,"captures":2}}' ]] || fail "screen counts: $answer"

call 10 '{"id":10,"cmd":"fake:drag","args":{"start":"refused","failure":"no pointer"}}'
call 11 '{"id":11,"cmd":"start_text_drag","args":{"formats":{"text/plain":"hi"}}}'
[[ $answer == '{"id":11,"err":"Could not start the drag: no pointer"}' ]] || fail "refused drag: $answer"
call 12 '{"id":12,"cmd":"fake:drag","args":{"start":"started"}}'
call 13 '{"id":13,"cmd":"start_text_drag","args":{"formats":{"text/plain":"hi"}}}'
[[ $answer == '{"id":13,"ok":null}' ]] || fail "drag: $answer"
call 14 '{"id":14,"cmd":"start_text_drag","args":{"formats":{"text/plain":"again"}}}'
[[ $answer == '{"id":14,"err":"A drag is already running"}' ]] || fail "second drag: $answer"
call 15 '{"id":15,"cmd":"fake:drag","args":{"end":"dropped"}}'
begun='[{"files":[],"typed":[["public.utf8-plain-text","hi"]],"window":"main"},{"files":[],"typed":[["public.utf8-plain-text","hi"]],"window":"main"}]'
[[ $answer == '{"id":15,"ok":{"begun":'"$begun"',"ended":true}}' ]] || fail "drag end: $answer"
call 16 '{"id":16,"cmd":"fake:drag","args":{"end":"cancelled"}}'
[[ $answer == '{"id":16,"ok":{"begun":'"$begun"',"ended":false}}' ]] || fail "no drag to end: $answer"
call 17 '{"id":17,"cmd":"fake:drag","args":{"start":"sideways"}}'
[[ $answer == '{"id":17,"err":"invalid args for fake:drag: '*'start is started, refused, dropped or unanswered"}' ]] ||
  fail "odd start: $answer"

call 18 '{"id":18,"cmd":"fake:save_dialog","args":{"choose":"'"$work"'/saved.txt"}}'
[[ $answer == '{"id":18,"ok":{"shown":[]}}' ]] || fail "save dialog: $answer"
call 19 '{"id":19,"cmd":"save_to_file","args":{"copiedContent":{"text":"saved"},"kind":"text"}}'
[[ $answer == '{"id":19,"ok":true}' && $(cat "$work/saved.txt") == saved ]] || fail "save: $answer"
call 20 '{"id":20,"cmd":"fake:save_dialog","args":{"fail":"no portal"}}'
call 21 '{"id":21,"cmd":"save_to_file","args":{"copiedContent":{"text":"saved"},"kind":"text"}}'
[[ $answer == '{"id":21,"err":"no portal"}' ]] || fail "failed dialog: $answer"
call 22 '{"id":22,"cmd":"save_to_file","args":{"copiedContent":{"text":"saved"},"kind":"image"}}'
[[ $answer == '{"id":22,"ok":false}' ]] || fail "dialog with no answer left: $answer"
call 23 '{"id":23,"cmd":"fake:save_dialog"}'
text='{"extensions":["txt","md","html","css","js","json","xml","csv"],"name":"Text"}'
image='{"extensions":["png","jpg","jpeg","gif","webp","bmp","ico"],"name":"Image"}'
[[ $answer == '{"id":23,"ok":{"shown":['"$text,$text,$image"']}}' ]] || fail "filters shown: $answer"
stop_tool

echo "desktop fake verbs: ok"
