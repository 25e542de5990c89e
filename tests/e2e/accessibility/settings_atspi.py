#!/usr/bin/python3
"""The settings program worked through the desktop's accessibility layer.

Under a private Xvfb and a private session bus, with Qt answering AT-SPI,
this script finds the pages and controls by role and name as assistive
technology does: it picks a display on Main Settings, moves the speed slider,
checks a module box on Edit Displays, types a new display name, presses Save,
saves once more under that name answering Yes to the question, presses OK,
and checks the settings store and the display files afterwards.

Run as `settings_atspi.py MORVA`. Exit status 0 passed, 1 failed, 77 skipped
(the accessibility packages or the X tools are missing). Every wait polls
with a generous deadline, so a loaded machine only makes the run slower.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CAPTION = "Morva v"
NEW_NAME = "Built Through Accessibility"
# Module boxes that are plain modules (no plug-in, play list or random rules).
MODULE_CHOICES = ["Wave", "Bezier", "Cyclic", "Plasma", "Sphere"]


def log(*parts):
    print(*parts, flush=True)


class Failure(Exception):
    pass


def wait_for(what, check, deadline=60.0, step=0.1):
    """Polls `check` until it returns something true; exceptions count as not yet."""
    end = time.monotonic() + deadline
    last_error = None
    while True:
        try:
            result = check()
            if result:
                return result
        except Exception as e:  # objects of a window still being built
            last_error = e
        if time.monotonic() >= end:
            raise Failure(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(step)


# ---------------------------------------------------------------- outside

def missing_dependencies():
    missing = []
    for tool, package in (("Xvfb", "xvfb"), ("dbus-run-session", "dbus-daemon"), ("xdotool", "xdotool")):
        if not shutil.which(tool):
            missing.append(f"{tool} ({package})")
    if not any(os.path.exists(p) for p in ("/usr/libexec/at-spi-bus-launcher",
                                           "/usr/lib/at-spi2-core/at-spi-bus-launcher")):
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    import importlib.util
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("the pyatspi module of /usr/bin/python3 (python3-pyatspi)")
    return missing


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-br",
                             "-screen", "0", "1024x768x24"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b""
    end = time.monotonic() + 60
    while b"\n" not in number and time.monotonic() < end:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 32)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if b"\n" not in number:
        xvfb.kill()
        xvfb.wait()
        raise Failure("Xvfb did not start")
    return xvfb, ":" + number.split(b"\n")[0].decode()


def outside(morva):
    missing = missing_dependencies()
    if missing:
        log("SKIP: the accessibility test needs " + ", ".join(missing) +
            "; scripts/setup-deps.sh installs them (as root)")
        return SKIP
    home = tempfile.mkdtemp(prefix="morva-e2e-atspi-")
    xvfb = None
    inner = None
    try:
        for sub in ("config", "data", "run"):
            os.mkdir(os.path.join(home, sub), 0o700)
        xvfb, display = start_xvfb()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "QT_")) and k not in ("NO_AT_BRIDGE", "GTK_MODULES")}
        env.update({
            "DISPLAY": display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "MORVA_SHM_NAME": "/morva-e2e-atspi-" + os.path.basename(home).rsplit("-", 1)[-1],
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        inner = subprocess.Popen(["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__),
                                  "--inside", morva], env=env, start_new_session=True)
        try:
            return inner.wait(timeout=540)
        except subprocess.TimeoutExpired:
            log("FAIL: the run inside the private bus did not finish")
            return 1
    except Failure as e:
        log("FAIL:", e)
        return 1
    finally:
        # What the run started lives in its own process groups.
        for proc in (inner, xvfb):
            if proc is not None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        shutil.rmtree(home, ignore_errors=True)


# ---------------------------------------------------------------- inside the bus

def has_state(acc, state):
    return acc.getState().contains(state)


def children(acc):
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is not None:
            yield c


def find_all(acc, role, name=None):
    out = []
    for c in children(acc):
        if c.getRoleName() == role and (name is None or c.name == name):
            out.append(c)
        out.extend(find_all(c, role, name))
    return out


def find_one(acc, role, name=None):
    found = find_all(acc, role, name)
    if len(found) != 1:
        raise Failure(f"expected one {role} named {name!r}, found {len(found)}")
    return found[0]


def do_action(acc, action):
    a = acc.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    if action not in names:
        raise Failure(f"{acc.getRoleName()} {acc.name!r} offers {names}, not {action!r}")
    a.doAction(names.index(action))


def labelled_by(acc):
    import pyatspi
    return [r.getTarget(i).name for r in acc.getRelationSet()
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]


def store_values(config):
    """The store's text form: lines like `number "Speed" 3` and `text "Active" "x"`."""
    values = {}
    with open(os.path.join(config, "morva", "user.reg"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*(text|number|binary) "([^"]*)" (.*)$', line)
            if m:
                values[m.group(2)] = m.group(3).strip()
    return values


def used_modules(path):
    """Sections of a display file whose Used value is 1."""
    used, section = set(), None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif section and line.replace(" ", "").lower() == "used=1":
                used.add(section)
    return used


def inside(morva):
    import pyatspi
    config = os.environ["XDG_CONFIG_HOME"]
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "morva", "Settings")
    if subprocess.run([morva, "--prepare-user"]).returncode != 0:
        raise Failure("morva --prepare-user failed")
    program = subprocess.Popen([morva])
    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def sheet_of_program():
            for app in children(desktop):
                if app.get_process_id() != program.pid:
                    continue
                for top in children(app):
                    if top.getRoleName() == "dialog" and top.name.startswith(CAPTION):
                        return top
            if program.poll() is not None:
                raise SystemExit(f"FAIL: the settings program ended with {program.returncode}")
            return None

        sheet = wait_for("the settings window on the accessibility bus", sheet_of_program, deadline=120, step=0.5)
        pages = find_one(sheet, "list", "Pages")
        titles = [c.name for c in children(pages)]
        if len(titles) != 29 or "Main Settings" not in titles or "Edit Displays" not in titles:
            raise Failure(f"the page list reads {titles}")

        def page(title):
            found = [p for p in find_all(sheet, "filler", title) if has_state(p, pyatspi.STATE_SHOWING)]
            return found[0] if found and found[0].childCount > 0 else None

        main = wait_for("Main Settings shown", lambda: page("Main Settings"))

        # Main Settings: the display list is the combo box the "Saved Displays" group labels.
        saved = find_one(main, "panel", "Saved Displays")
        combo = find_one(saved, "combo box")
        if labelled_by(combo) != ["Saved Displays"]:
            raise Failure(f"the display list is labelled by {labelled_by(combo)}")
        entries = [c.name for c in children(find_one(combo, "list"))]
        before = store_values(config)["Active"].strip('"')
        if combo.name != before:
            raise Failure(f"Main Settings shows {combo.name!r}, the store names {before!r}")
        others = [n for n in entries if n != before]
        target = "[D] Star" if "[D] Star" in others else next(n for n in others if n.startswith("[D] "))
        source = os.path.join(folder, target + ".MRV")
        with open(source, "rb") as f:
            source_bytes = f.read()
        source_modules = used_modules(source)
        log("choosing", repr(target), "with", sorted(source_modules))

        # A closed list is opened by its menu action; the entry is clicked where
        # the accessibility layer says it is, as screen-reader mouse routing does.
        def pick():
            if combo.name == target:
                return True
            popup = find_one(combo, "list")
            items = [c for c in children(popup) if c.name == target]
            if not has_state(popup, pyatspi.STATE_SHOWING):
                do_action(combo, "ShowMenu")
                time.sleep(0.3)
                return False
            x, y, w, h = items[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                           check=True, env=os.environ)
            time.sleep(0.3)
            return combo.name == target

        wait_for(f"{target!r} chosen on Main Settings", pick, step=0.5)
        wait_for("the chosen display named in Active", lambda: store_values(config)["Active"] == f'"{target}"')

        # The speed slider, moved through its value.
        speed = find_one(main, "slider", "Animation Speed")
        value = speed.queryValue()
        if (value.minimumValue, value.maximumValue) != (0.0, 30.0):
            raise Failure(f"the speed slider runs {value.minimumValue}..{value.maximumValue}")
        new_speed = 23 if int(value.currentValue) != 23 else 5
        value.currentValue = float(new_speed)
        wait_for("the speed slider at its new place", lambda: int(speed.queryValue().currentValue) == new_speed)

        # Edit Displays, chosen by selecting its entry in the page list.
        do_action(find_one(pages, "list item", "Edit Displays"), "Toggle")
        edit = wait_for("Edit Displays shown", lambda: page("Edit Displays"))
        active = find_one(edit, "panel", "Active Modules")
        boxes = {b.name: b for b in find_all(active, "check box")}
        shown = {n for n, b in boxes.items() if has_state(b, pyatspi.STATE_CHECKED)}
        if shown != source_modules:
            raise Failure(f"Edit Displays checks {sorted(shown)}, the display file uses {sorted(source_modules)}")
        module = next(n for n in MODULE_CHOICES if n in boxes and n not in shown)
        edit_saved = find_one(edit, "panel", "Saved Displays")
        edit_combo = find_one(edit_saved, "combo box")
        if edit_combo.name != target:
            raise Failure(f"Edit Displays shows {edit_combo.name!r}, Main Settings chose {target!r}")
        save = find_one(edit_saved, "push button", "Save")
        if has_state(save, pyatspi.STATE_SENSITIVE):
            raise Failure("Save is on before anything changed")

        do_action(boxes[module], "Toggle")
        wait_for(f"{module} checked", lambda: has_state(boxes[module], pyatspi.STATE_CHECKED))
        wait_for("Save turned on by the change", lambda: has_state(save, pyatspi.STATE_SENSITIVE))

        # The new display's name, typed into the list's field.
        field = find_one(edit_saved, "text", "Saved Displays: display name")
        field.queryEditableText().setTextContents(NEW_NAME)
        wait_for("the typed name in the display list", lambda: edit_combo.name == NEW_NAME)
        do_action(save, "Press")
        saved_file = os.path.join(folder, NEW_NAME + ".MRV")
        wait_for("the saved display file", lambda: os.path.exists(saved_file))
        wait_for("Save turned off once saved", lambda: not has_state(save, pyatspi.STATE_SENSITIVE))
        wait_for("the new display in the Main Settings list",
                 lambda: NEW_NAME in [c.name for c in children(find_one(combo, "list"))])

        # Saving again under that name asks first; Yes overwrites the file.
        second = next(n for n in MODULE_CHOICES if n != module and n not in shown)
        do_action(boxes[second], "Toggle")
        wait_for(f"{second} checked", lambda: has_state(boxes[second], pyatspi.STATE_CHECKED))
        wait_for("Save turned on by the second change", lambda: has_state(save, pyatspi.STATE_SENSITIVE))
        do_action(save, "Press")

        def question():
            for top in children(sheet.parent):
                if top.name == "Replace Existing Settings?":
                    texts = [label.name for label in find_all(top, "label")]
                    if any(f"overwrite the existing settings for {NEW_NAME}?" in t for t in texts):
                        return top
            return None

        box = wait_for("the question before overwriting", question)
        do_action(find_one(box, "push button", "Yes"), "Press")
        wait_for("the display file saved again with both modules",
                 lambda: used_modules(saved_file) == source_modules | {module, second})
        wait_for("Save turned off once saved again", lambda: not has_state(save, pyatspi.STATE_SENSITIVE))

        do_action(find_one(sheet, "push button", "OK"), "Press")
        try:
            code = program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the settings program did not end after OK")
        if code != 0:
            raise Failure(f"the settings program ended with {code}")

        # What OK and Save left behind.
        values = store_values(config)
        if values.get("Active") != f'"{NEW_NAME}"':
            raise Failure(f"Active is {values.get('Active')}, not the saved display")
        if values.get("Speed") != str(new_speed):
            raise Failure(f"Speed is stored as {values.get('Speed')}, not {new_speed}")
        used = used_modules(saved_file)
        if used != source_modules | {module, second}:
            raise Failure(f"the saved display uses {sorted(used)}, not {sorted(source_modules | {module, second})}")
        with open(source, "rb") as f:
            if f.read() != source_bytes:
                raise Failure(f"{target}.MRV changed although it was saved under another name")
        if os.path.exists(os.path.join(folder, "Scratch.MRV")):
            raise Failure("OK wrote Scratch although the change was saved under a name")
        log("PASS: chose", repr(target), "speed", new_speed, "checked", module, "and", second,
            "saved as", repr(NEW_NAME))
        return 0
    except Failure as e:
        if program.poll() is not None:
            raise Failure(f"{e}; the settings program had ended with {program.returncode}")
        raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        try:
            return inside(sys.argv[2])
        except Failure as e:
            log("FAIL:", e)
            return 1
    if len(sys.argv) != 2:
        log("usage: settings_atspi.py MORVA")
        return 2
    return outside(os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
