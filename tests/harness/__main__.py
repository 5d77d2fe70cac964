"""The harness for shell scripts: runs one command inside it and ends everything the command
started once it has ended.

    python3 tests/harness run [--keep] [--home] [--deploy-world BUILD_DIR [--api]]
                              [--display WIDTHxHEIGHT] -- COMMAND [ARGUMENT...]

The command finds the throw-away folder in HARNESS_FOLDER; with --home its HOME and XDG
folders are throw-away ones; with --deploy-world the deployment world runs (HARNESS_WORLD
names its world.json, its variables are set); with --display it runs on a private display
with D-Bus and the accessibility bus. The exit status is the command's, or 1 when it
passed but left a process running that could not be ended."""

import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


def run(args):
    if not args.command:
        sys.exit("harness run: no command (put it after --)")
    bed = harness.Harness(f"harness-{os.path.basename(args.command[0])}-", keep=args.keep)
    status = 1
    try:
        parts = [{"HARNESS_FOLDER": bed.folder}]
        home = bed.home() if args.home else None
        if home is not None:
            parts.append(home)
        if args.deploy_world:
            world = bed.deploy_world(os.path.abspath(args.deploy_world), api=args.api)
            parts += [world, {"HARNESS_WORLD": os.path.join(world.folder, "world.json")}]
        if args.display:
            parts.append(bed.display(args.display, base=bed.environment(*([home] if home else []))))
        # Ctrl-C reaches the command, which ends as it ends; then the harness ends the rest.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        command = bed.spawn(args.command, env=bed.environment(*parts),
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        status = command.wait()
    except (harness.WorldError, harness.DisplayError) as error:
        print(f"harness: {error}", file=sys.stderr)
    finally:
        left = bed.close()
    if left and status == 0:
        status = 1
    return status if status >= 0 else 128 - status


def main():
    parser = argparse.ArgumentParser(prog="harness", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="what", required=True)
    runner = commands.add_parser("run", help="run a command inside the harness")
    runner.add_argument("--keep", action="store_true", help="keep the throw-away folder")
    runner.add_argument("--home", action="store_true", help="a throw-away HOME and XDG folders")
    runner.add_argument("--deploy-world", metavar="BUILD_DIR",
                        help="the deployment world, its installer archives from BUILD_DIR")
    runner.add_argument("--api", action="store_true", help="the world serves the maker's catalogue")
    runner.add_argument("--display", metavar="WIDTHxHEIGHT",
                        help="a private display with D-Bus and the accessibility bus")
    runner.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
