#!/usr/bin/env bash
# The desktop fakes through tessaron-invoke: the shortcut summons the panel at
# the cursor, the taskbar presence follows the held shortcut, an open capture
# keeps the panel where it is, the close accelerator and the tray.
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

echo "desktop fake verbs: ok"
