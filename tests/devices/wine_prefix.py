"""A new private Wine prefix, ready to run programs.

Made from nothing, a prefix costs a Wine start that installs some 800 files
(700 MB) and fills the registry: about 8 s on an idle machine and far more
on a loaded one, for every end-to-end script. When VL_WINE_TEMPLATE names a
folder, the first script makes one prefix there (the others wait for it) and
every script then copies it: the registry, the settings files and the folders
are copied, the program files that Wine only reads are linked, and the
profile folders that pointed at the template's HOME point at the new HOME.
Without VL_WINE_TEMPLATE the prefix is made from nothing as before.

    make_prefix(env)   # env holds the new WINEPREFIX and HOME
"""
import fcntl
import os
import shutil
import subprocess

# Files Wine writes once, when it makes or updates a prefix, and afterwards only reads. Its
# registry files are saved through a new file renamed over the old one, but the .ini and other
# text files may be rewritten in place, so those are copied.
READ_ONLY = {".dll", ".exe", ".nls", ".sys", ".drv", ".ocx", ".cpl", ".acm", ".tlb", ".ds", ".msstyles", ".icm",
             ".com", ".ax", ".ttf", ".fon"}


def _quiet_run(args, env, timeout=300):
    # Wine's background processes inherit the descriptors: no pipes of ours.
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout)


def _create(env):
    os.makedirs(env["HOME"], exist_ok=True)
    _quiet_run(["wine", "cmd.exe", "/c", "exit"], env)


def _make_template(template, env):
    """Makes the template once; the scripts that come meanwhile wait for it."""
    os.makedirs(os.path.dirname(os.path.abspath(template)), exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ready = os.path.join(template, "ready")
        if os.path.exists(ready):
            return
        # Made in place: the profile folders link to the HOME it was made with.
        shutil.rmtree(template, ignore_errors=True)
        tenv = dict(env, WINEPREFIX=os.path.join(template, "prefix"), HOME=os.path.join(template, "home"))
        _create(tenv)
        # Its server writes the registry to disk when it ends.
        _quiet_run(["wineserver", "-w"], tenv)
        open(ready, "w").close()


def _copy(template, prefix, home):
    old_home = os.path.join(template, "home")
    source = os.path.join(template, "prefix")
    for folder, dirs, files in os.walk(source):
        target = os.path.join(prefix, os.path.relpath(folder, source))
        os.makedirs(target, exist_ok=True)
        for name in dirs + files:
            src, dst = os.path.join(folder, name), os.path.join(target, name)
            if os.path.islink(src):
                link = os.readlink(src)
                if link == old_home or link.startswith(old_home + os.sep):
                    link = home + link[len(old_home):]
                os.symlink(link, dst)
            elif name in files:
                if os.path.splitext(name)[1].lower() in READ_ONLY:
                    os.link(src, dst)
                else:
                    shutil.copy2(src, dst)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(folder, d))]


def make_prefix(env):
    """Makes env's WINEPREFIX a new prefix for env's HOME (which it creates)."""
    template = os.environ.get("VL_WINE_TEMPLATE")
    if not template:
        _create(env)
        return
    _make_template(os.path.abspath(template), env)
    os.makedirs(env["HOME"], exist_ok=True)
    # What an earlier run left there goes: the copy is the prefix.
    shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    _copy(os.path.abspath(template), env["WINEPREFIX"], os.path.abspath(env["HOME"]))
