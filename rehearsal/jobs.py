"""The release's jobs as the rehearsal plays them, and how it plays one.

JOBS gives each job that runs on Linux (and the Windows signing job, whose
scripts run in Git's bash there) as release/README.md's table does;
.ci/check-workflow-wiring holds each job of the workflow to PLAYED.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
from collections.abc import Callable
from dataclasses import dataclass, field
from fnmatch import fnmatch
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
DEFAULT_BRANCH = "main"


def fail(message):
    print(f"rehearse-release: {message}", file=sys.stderr)
    sys.exit(1)


def project(what):
    return subprocess.run([SOURCE / "release/project", what], check=True, capture_output=True, text=True).stdout.strip()


PACKAGE = project("name")
VERSION = project("version")
REPOSITORY = f"rehearsal-owner/{PACKAGE}"
TAG = f"v{VERSION}"
NAME = f"{PACKAGE}-{VERSION}"


def git(*arguments, cwd=None):
    return subprocess.run(["git", *map(str, arguments)], cwd=cwd, check=True, capture_output=True, text=True).stdout


@dataclass
class Run:
    """One attempt of a run, as its jobs see it: the artifacts it finds (name:
    folder, kept apart from any job, as GitHub keeps them for later attempts),
    the stand-in gh's releases (the folder state), a tag's run or a pull
    request's, which attempt, the secrets of the environment release, the
    repository's variables, the jobs' outputs, and all its steps said."""
    scratch: Path
    folder: Path
    origin: Path
    artifacts: dict
    state: Path
    tag: bool = True
    attempt: int = 1
    secrets: dict = field(default_factory=dict)
    variables: dict = field(default_factory=dict)
    outputs: dict = field(default_factory=dict)
    env: dict = field(default_factory=dict)
    expired: set = field(default_factory=set)
    said: list = field(default_factory=list)
    said_by_job: dict = field(default_factory=dict)


def command(*arguments):
    """A step that runs a script of the checkout with these arguments; an
    argument that is a function of (run, workspace) is given its value then."""
    def step(run, workspace, env):
        argv = [str(a(run, workspace) if callable(a) else a) for a in arguments]
        result = subprocess.run(argv, cwd=workspace, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        # A workflow command the step prints (::warning::) is the rehearsed
        # release's: marked so, a runner that shows this log takes none from it.
        print("".join(f"    {line.replace('::', 'rehearsal: ::', 1) if line.startswith('::') else line}\n"
                      for line in result.stdout.splitlines()), end="")
        run.said.append(result.stdout)
        return result.returncode == 0
    step.script = arguments[0]
    return step


def output(job, name):
    return lambda run, _workspace: run.outputs.get(job, {}).get(name, "")


def sign_windows_programs(run, workspace, _env):
    """Azure's signing action, with a throwaway certificate, where the
    signer is it: every .exe of programs/, signed in place (its action.yml's
    files-folder, files-folder-filter exe, files-folder-recurse)."""
    if run.outputs["windows-signing"].get("signer") == "none":
        return True
    certificate = throwaway_certificate(run.scratch)
    for program in sorted((workspace / "programs").rglob("*.exe")):
        signed = program.with_name(program.name + ".signed")
        subprocess.run(["osslsigncode", "sign", "-certs", certificate / "code.pem", "-key", certificate / "code.key",
                        "-h", "sha256", "-TSA-certs", certificate / "time-stamps.pem",
                        "-TSA-key", certificate / "time-stamps.key", "-in", program, "-out", signed],
                       check=True, capture_output=True)
        signed.replace(program)
    return True


def attest(run, workspace, _env):
    """actions/attest, as the later steps see it, where the job's output
    attest is true: a bundle of its subjects (the workflow's subject-path,
    built/downloads/* and built/sbom/*), which must be files, at the path its
    output bundle-path gives; each attestation kept in the state."""
    if run.outputs["attest"].get("attest") != "true":
        return True
    subjects = sorted(p for folder in ("built/downloads", "built/sbom") for p in (workspace / folder).iterdir())
    if not all(s.is_file() for s in subjects):
        fail(f"the attestation's subjects are not all files: {subjects}")
    bundle = workspace.parent / "attestation.json"
    bundle.write_text(json.dumps({"subjects": [s.name for s in subjects]}))
    run.outputs["attest"]["bundle-path"] = str(bundle)
    with open(run.state / "attestations", "a") as attestations:
        attestations.write(" ".join(s.name for s in subjects) + "\n")
    return True


# The uploads that, as the steps that make them, run only where the job attests.
ATTESTED_UPLOADS = ("attestation",)


def attested(step):
    """A step that runs only where the job's output attest is true."""
    def only_where_attested(run, workspace, env):
        return run.outputs["attest"].get("attest") != "true" or step(run, workspace, env)
    only_where_attested.script = step.script
    return only_where_attested


def upload_pages(run, workspace, _env):
    """actions/upload-pages-artifact: built/site as one tar, under the name
    the output artifact gives, where the site was made; a name is taken once."""
    name = run.outputs["site"].get("artifact")
    if run.outputs["site"].get("made") != "true":
        return True
    if name in run.artifacts:
        fail(f"a second upload of the Pages artifact {name}, which upload-pages-artifact cannot replace")
    kept = kept_artifact(run.scratch)
    with tarfile.open(kept / "artifact.tar", "w") as tar:
        tar.add(workspace / "built/site", arcname=".")
    run.artifacts[name] = kept
    return True


def deploy_pages(run, _workspace, _env):
    """actions/deploy-pages: the artifact named, deployed (its tar kept as the
    state's deployed-site.tar); where it is gone, the action's own failure
    (its src/internal/api-client.js, getArtifactMetadata)."""
    name = run.outputs["site"].get("artifact")
    if name not in run.artifacts or name in run.expired:
        run.said.append(f'No artifacts named "{name}" were found for this workflow run.')
        print(f"    {run.said[-1]}")
        return False
    shutil.copyfile(run.artifacts[name] / "artifact.tar", run.state / "deployed-site.tar")
    return True


@dataclass(frozen=True)
class Job:
    downloads: tuple = ()
    steps: tuple = ()
    uploads: tuple = ()
    # Environment variables from secrets (name: secret), variables and other jobs' outputs.
    secrets: dict = field(default_factory=dict)
    variables: dict = field(default_factory=dict)
    needs: dict = field(default_factory=dict)
    keeps_token: bool = False
    # The script the job runs on GitHub, which ends by calling the one the
    # rehearsal plays alone, where the rest (the build) cannot run here.
    within: str = None
    # What the job's build leaves in its workspace before the steps played, lay(workspace).
    lay: Callable = None
    # What it uploads for a signer the rehearsal does not play (SignPath's, which signs an artifact).
    unplayed: tuple = ()


def lay_linux(workspace):
    """Every package folder the Linux job's build fills, as .ci/run filled them here."""
    for folder in SOURCE.glob("build/*/packages"):
        shutil.copytree(folder, workspace / folder.relative_to(SOURCE), symlinks=True)


def lay_macos(workspace):
    """The macOS tar.gz, for which a small tar.gz of its name stands in."""
    target = workspace / "built/packages-macos"
    target.mkdir(parents=True)
    with tarfile.open(target / f"{NAME}-macos.tar.gz", "w:gz") as stand_in:
        (workspace.parent / "stand-in").write_text("stands in for the macOS programs\n")
        stand_in.add(workspace.parent / "stand-in", arcname=f"{NAME}-macos/stand-in")


KEY = {"APT_SIGNING_KEY": "APT_SIGNING_KEY"}
JOBS = {
    "linux": Job(steps=(command("release/collect-linux-packages", "build", "built"),),
                 within="release/build-linux-packages", lay=lay_linux,
                 uploads=("packages-deb-amd64", "packages-deb-arm64", "packages-tar-x86_64", "packages-tar-aarch64",
                          "packages-rpm-x86_64", "packages-rpm-aarch64", "packages-source", "runtime-libraries-linux")),
    "windows-signing": Job(
        downloads=(("unsigned-windows-*", "unsigned"),), variables={"WINDOWS_SIGNING": "WINDOWS_SIGNING"},
        steps=(command("release/unpack-windows-programs", "unsigned", "programs"), sign_windows_programs,
               command("release/pack-windows-programs", "unsigned", "programs", output("windows-signing", "programs"),
                       "built")),
        uploads=("packages-windows-x64", "packages-windows-arm64"), unplayed=(("unsigned-windows-programs", "programs/"),)),
    "macos": Job(steps=(command("release/sign-macos-package", "built/packages-macos"),), uploads=("packages-macos",),
                 within="release/build-macos-package", lay=lay_macos),
    "channels": Job(downloads=(("packages-*", "packages"),),
                    steps=(command("release/write-channels", "packages", "built/channels"),), uploads=("channels",)),
    "brew": Job(downloads=(("channels", "channels"), ("packages-tar-x86_64", "packages")),
                steps=(command("release/try-homebrew", "channels", "packages"),)),
    "site-dry-run": Job(downloads=(("packages-deb-*", "packages"), ("packages-rpm-*", "packages")),
                        steps=(command("release/site-dry-run", "packages", "site"),)),
    "attest": Job(
        downloads=(("packages-*", "packages"), ("channels", "channels"), ("runtime-libraries-*", "runtime-libraries")),
        steps=(command("release/prepare-attestation", "packages", "channels", "runtime-libraries", "built"),
               attest, attested(command("release/name-attestation-bundle", output("attest", "bundle-path"),
                                        "built/attestation"))),
        uploads=("sbom", "attestation"), secrets={"APT_SIGNING_KEY_SET": "APT_SIGNING_KEY"}),
    "publish": Job(downloads=(("packages-*", "packages"), ("channels", "channels"), ("sbom", "packages"),
                              ("attestation", "packages")),
                   steps=(command("release/publish-downloads", "packages", "channels"),), secrets=KEY,
                   needs={"WINDOWS_PROGRAMS": ("windows-signing", "programs"),
                          "MACOS_PROGRAMS": ("macos", "programs")}),
    "bucket-and-tap": Job(downloads=(("channels", "channels"),), keeps_token=True,
                          steps=(command("release/point-channels", "channels"),)),
    "site": Job(steps=(command("release/make-package-site", "built/site"), upload_pages), secrets=KEY),
    "deploy-site": Job(steps=(command("release/check-pages-artifact", REPOSITORY, "1", output("site", "artifact")),
                              deploy_pages)),
}
# What each job downloads (name or pattern, folder), the scripts it runs in
# order, and what it uploads, which the workflow's job must do too; where the
# rehearsal plays only the last script a job's own calls, the job's own.
PLAYED = {name: (job.downloads, (job.within,) if job.within else tuple(s.script for s in job.steps if hasattr(s, "script")),
                 (*job.unplayed, *((upload, f"built/{upload}/") for upload in job.uploads))) for name, job in JOBS.items()}


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def kept_artifact(scratch):
    """A folder of its own for an artifact, as GitHub keeps one for the run
    whatever becomes of the job that uploaded it."""
    (scratch / "artifacts").mkdir(exist_ok=True)
    return Path(tempfile.mkdtemp(dir=scratch / "artifacts"))


def download(run, pattern, target):
    chosen = sorted(name for name in run.artifacts if fnmatch(name, pattern))
    if not chosen:
        fail(f"the download finds no artifact {pattern}")
    for name in chosen:
        shutil.copytree(run.artifacts[name], target, dirs_exist_ok=True)


def checkout(workspace, origin, ref, keeps_token):
    """A checkout as actions/checkout makes it: the one commit, fetched alone
    (depth 1, no tags), detached; origin stays reachable only where the job
    keeps its token."""
    git("init", "--quiet", workspace)
    git("-C", workspace, "remote", "add", "origin", origin)
    git("-C", workspace, "fetch", "--quiet", "--no-tags", "--depth=1", "origin", ref)
    git("-C", workspace, "-c", "advice.detachedHead=false", "checkout", "--quiet", "--detach", "FETCH_HEAD")
    if not keeps_token:
        git("-C", workspace, "remote", "set-url", "origin", "https://github.invalid/no-token")


def stand_ins(scratch):
    """The folder of the stand-in gh and brew, for the front of PATH."""
    folder = scratch / "bin"
    if not folder.exists():
        folder.mkdir()
        for name in ("gh", "brew"):
            shutil.copyfile(SOURCE / "rehearsal/stand-ins" / name, folder / name)
            (folder / name).chmod(0o755)
    return folder


def environment(run, name, job, workspace):
    """What GitHub sets for a job's steps, the stand-ins first on PATH; the
    secrets of the environment release only for a tag's job that names them."""
    env = dict(os.environ, PATH=f"{stand_ins(run.scratch)}:{os.environ['PATH']}", GH_TOKEN="stand-in-token",
               GH_STAND_IN_STATE=str(run.state), BREW_STAND_IN_STATE=str(fresh(workspace.parent / "brew-state")),
               GITHUB_REPOSITORY=REPOSITORY, GITHUB_REPOSITORY_OWNER=REPOSITORY.split("/")[0],
               GITHUB_REPOSITORY_OWNER_ID="1", GITHUB_REF_TYPE="tag" if run.tag else "branch",
               GITHUB_REF_NAME=TAG if run.tag else "1/merge", GITHUB_SHA=git("-C", workspace, "rev-parse", "HEAD").strip(),
               GITHUB_RUN_ID="1", GITHUB_RUN_ATTEMPT=str(run.attempt), GITHUB_WORKSPACE=str(workspace),
               RUNNER_TEMP=str(fresh(workspace.parent / "runner-temp")), DEFAULT_BRANCH=DEFAULT_BRANCH,
               # What a step leaves in its temporary folder goes with the job's, as on a runner.
               TMPDIR=str(fresh(workspace.parent / "tmp")),
               ARTIFACT=f"github-pages-{run.attempt}", **run.env)
    for variable, secret in job.secrets.items():
        value = run.secrets.get(secret, "") if run.tag else ""
        # secrets.X != '', as a job that reads only whether the secret is set gets it.
        env[variable] = ("true" if value else "false") if variable.endswith("_SET") else value
    env.update({variable: run.variables.get(setting, "") for variable, setting in job.variables.items()})
    env.update({variable: run.outputs.get(other, {}).get(key, "") for variable, (other, key) in job.needs.items()})
    return env


def play(name, run, job=None):
    """One job in a fresh workspace; True where every step passed. Its
    uploads then take the place of those of an earlier attempt."""
    job = job or JOBS[name]
    if job.within and job.steps[-1].script not in (SOURCE / job.within).read_text():
        fail(f"{job.within} does not call {job.steps[-1].script}, which the rehearsal plays of the job {name}")
    print(f"  job {name}{'' if run.attempt == 1 else f', attempt {run.attempt}'}:")
    workspace = fresh(run.folder / "jobs" / name) / "workspace"
    checkout(workspace, run.origin, f"refs/tags/{TAG}" if run.tag else "refs/heads/pull", job.keeps_token)
    if job.lay:
        job.lay(workspace)
    for pattern, folder in job.downloads:
        download(run, pattern, workspace / folder)
    env = environment(run, name, job, workspace)
    # The run's artifacts, as the stand-in gh's api answers for them.
    (run.state / "artifacts.json").write_text(json.dumps(
        [{"name": artifact, "expired": artifact in run.expired} for artifact in sorted(run.artifacts)]))
    outputs = run.outputs[name] = {}
    for step in job.steps:
        env["GITHUB_OUTPUT"] = str(workspace.parent / "output")
        Path(env["GITHUB_OUTPUT"]).write_text("")
        passed = step(run, workspace, env)
        outputs.update(line.split("=", 1) for line in Path(env["GITHUB_OUTPUT"]).read_text().splitlines() if "=" in line)
        if not passed:
            print(f"  job {name} failed")
            return False
    for upload in job.uploads:
        if upload in ATTESTED_UPLOADS and outputs.get("attest") != "true":
            continue
        if not (workspace / "built" / upload).is_dir() or not any((workspace / "built" / upload).iterdir()):
            fail(f"the job {name} leaves no file in built/{upload} to upload")
        run.artifacts[upload] = kept_artifact(run.scratch)
        shutil.copytree(workspace / "built" / upload, run.artifacts[upload], dirs_exist_ok=True)
    return True


def throwaway_certificate(scratch):
    """The stand-in signer's certificate, made once, as the checks make theirs."""
    folder = scratch / "signer-certificate"
    if not folder.exists():
        folder.mkdir()
        subprocess.run([SOURCE / ".ci/throwaway-certificate", folder], check=True, capture_output=True)
    return folder


def make_origin(scratch):
    """The stand-in origin: this commit, tagged, as the default branch, which
    then moves on past the tag before the release's jobs run; and that later
    commit. The checkout this runs in may hold the one commit alone, as
    GitHub's does: git takes a push from it only into a repository that may
    be shallow too."""
    origin = scratch / "origin.git"
    git("init", "--quiet", "--bare", origin)
    git("-C", origin, "config", "receive.shallowUpdate", "true")
    git("-C", SOURCE, "push", "--quiet", origin, f"HEAD:refs/heads/{DEFAULT_BRANCH}")
    git("-C", SOURCE, "push", "--quiet", origin, f"HEAD:refs/tags/{TAG}", "HEAD:refs/heads/pull")
    later = scratch / "later"
    git("clone", "--quiet", "--branch", DEFAULT_BRANCH, origin, later)
    (later / "later-change.txt").write_text("a change made on the default branch after the tag\n")
    git("-C", later, "add", "later-change.txt")
    commit_as_rehearsal(later, "-m", "A later change")
    git("-C", later, "push", "--quiet", "origin", DEFAULT_BRANCH)
    return origin, git("-C", later, "rev-parse", "HEAD").strip()


def commit_as_rehearsal(folder, *arguments):
    git("-C", folder, "-c", "user.name=rehearsal", "-c", "user.email=rehearsal@localhost", "commit", "--quiet",
        *arguments)


def default_branch_commits(origin):
    return int(git("--git-dir", origin, "rev-list", "--count", DEFAULT_BRANCH).strip())


# The stand-in gh's releases, as it keeps them in its state folder.

def releases_of(state):
    file = state / "releases.json"
    return json.loads(file.read_text()) if file.exists() else []


def release_folder(state, tag=TAG):
    """The assets of the one release of the tag, which must be published."""
    found = [r for r in releases_of(state) if r["tag_name"] == tag]
    if len(found) != 1 or found[0]["draft"]:
        fail(f"the release is not one published {tag}: {releases_of(state)}")
    return state / "assets" / str(found[0]["id"])


def published(state, tag=TAG):
    return {f.name: hashlib.sha256(f.read_bytes()).hexdigest() for f in release_folder(state, tag).iterdir()}


def latest_tag(state):
    """The tag of the release GitHub would call the latest, as the stand-in gh marks it."""
    mark = state / "latest"
    return next((r["tag_name"] for r in releases_of(state) if str(r["id"]) == mark.read_text().strip()), None) \
        if mark.exists() else None


def publish_by_hand(state, tag, files, body="earlier"):
    """A release of the tag, published with the files (name: bytes) and marked
    the latest, as an earlier run of the release would have left it."""
    releases = releases_of(state)
    release_id = 500 + len(releases)
    releases.append({"id": release_id, "tag_name": tag, "draft": False, "name": tag, "body": body,
                     "published_at": "2026-01-01T00:00:00Z"})
    state.mkdir(parents=True, exist_ok=True)
    (state / "releases.json").write_text(json.dumps(releases))
    folder = state / "assets" / str(release_id)
    folder.mkdir(parents=True)
    for name, content in files.items():
        (folder / name).write_bytes(content)
    (state / "latest").write_text(str(release_id))


def attestations(state):
    file = state / "attestations"
    return file.read_text().splitlines() if file.exists() else []
