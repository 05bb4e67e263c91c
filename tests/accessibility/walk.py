#!/usr/bin/env python3
"""Walks the running console's accessibility tree over AT-SPI: signs in as the demo operator
through the sign-in window's own controls, finds every control a person uses by its Russian name
and role, and sends a reply through the send control's press action."""
import os
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Some of the bindings' names are marked old in this version; they are the ones it has.
warnings.simplefilter("ignore", DeprecationWarning)


def nodes(root, depth=0):
    if root is None or depth > 60:
        return
    yield root
    try:
        count = root.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = root.get_child_at_index(i)
        except Exception:
            continue
        yield from nodes(child, depth + 1)


def role(node):
    return node.get_role_name()


def name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def soon(find, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        time.sleep(0.25)
    return None


# Generous: on a loaded machine the browser engine alone can take most of a minute to start.
def wait_for(what, find, seconds=90):
    found = soon(find, seconds)
    if not found:
        sys.exit("not found in time: " + what)
    return found


def console():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == int(os.environ["CONSOLE_PID"]):
            return app
    return None


def find(app, wanted_name, wanted_roles):
    for node in nodes(app):
        if name(node) == wanted_name and role(node) in wanted_roles:
            return node
    return None


def press(node):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i).lower() in ("press", "click"):
            return Atspi.Action.do_action(node, i)
    sys.exit("no press action on " + name(node))


def main():
    login, password = os.environ["DEMO_LOGIN"], os.environ["DEMO_PASSWORD"]
    app = wait_for("the console on the accessibility bus", console)

    # The sign-in window: the e-mail and password boxes, then its sign-in button.
    def sign_in_boxes():
        boxes = [n for n in nodes(app) if role(n) in ("text", "password text", "entry")]
        return boxes if len(boxes) >= 2 else None

    boxes = wait_for("the sign-in boxes", sign_in_boxes)
    text_boxes = [b for b in boxes if role(b) != "password text"]
    secret_boxes = [b for b in boxes if role(b) == "password text"] or boxes[1:]
    Atspi.EditableText.set_text_contents(text_boxes[0], login)
    Atspi.EditableText.set_text_contents(secret_boxes[0], password)
    button = wait_for("the sign-in button",
                      lambda: next((n for n in nodes(app) if role(n) == "push button"
                                    and name(n).lower().startswith("вой")), None))
    # The button takes no press while the start's own sign-in (with the stored cookie) is out:
    # it is pressed once it is enabled again, as a person would.
    wait_for("the sign-in button to be free",
             lambda: button.get_state_set().contains(Atspi.StateType.ENABLED) or None, 60)
    press(button)

    wanted = [
        ("Главная", ("push button",)),
        ("Операторы", ("push button",)),
        ("Посетители", ("push button",)),
        ("Выход", ("push button",)),
        ("Фильтр по сайту", ("push button", "menu button", "push button menu")),
        ("Фильтр по отделу", ("push button", "menu button", "push button menu")),
        ("Фильтр посетителей", ("push button", "menu button", "push button menu")),
        ("Сообщение посетителю", ("text", "entry")),
        ("Отправить", ("push button",)),
        ("Быстрые фразы", ("push button", "menu button", "push button menu")),
        ("Имя", ("text", "entry")),
        ("Телефон", ("text", "entry")),
        ("Email", ("text", "entry")),
        ("Комментарий", ("text", "entry")),
        ("Сохранить", ("push button",)),
        ("Передать диалог", ("push button",)),
        ("Блок", ("push button",)),
        ("Ответить", ("push button",)),
        ("Закрыть", ("push button",)),
    ]
    missing = []
    wait_for("the main window", lambda: find(app, "Выход", ("push button",)), 60)
    # The main window's controls are looked for in it alone (the sign-in window has an "Email"
    # box too); the notice is a window of its own.
    main_window = next(app.get_child_at_index(i) for i in range(app.get_child_count())
                       if find(app.get_child_at_index(i), "Выход", ("push button",)))
    for wanted_name, roles in wanted:
        if wanted_name in ("Ответить", "Закрыть"):
            # The notice's window may join the tree a moment after the main window.
            found = soon(lambda: find(app, wanted_name, roles), 20)
        else:
            found = find(main_window, wanted_name, roles)
        if not found:
            missing.append(f"{wanted_name} ({'/'.join(roles)})")

    # A chat request makes a dialog panel; the visitors make rows.
    panel = wait_for("a dialog panel", lambda: next(
        (n for n in nodes(main_window) if role(n) == "list item" and name(n).startswith("Диалог: ")),
        None), 90)
    wait_for("a visitor row", lambda: next(
        (n for n in nodes(main_window) if role(n) == "list item" and not name(n).startswith("Диалог: ")
         and name(n)), None), 60)
    if missing:
        sys.exit("not found: " + ", ".join(missing))

    # Open the dialog and send the greeting through the send control.
    press(panel)
    memo = wait_for("the input", lambda: find(main_window, "Сообщение посетителю", ("text", "entry")))
    Atspi.EditableText.set_text_contents(memo, "Ответ через доступность")
    if Atspi.Text.get_character_count(memo) == 0:
        sys.exit("the input took no text")
    press(find(main_window, "Отправить", ("push button",)))

    def sent():
        return Atspi.Text.get_character_count(memo) == 0 or None

    wait_for("the input emptied by the sent message", sent, 20)
    print("accessibility walk: every control found, the send control pressed")


main()
