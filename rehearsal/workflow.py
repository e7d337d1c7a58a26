"""The release workflow's jobs, played here as GitHub's runner and actions would
play them: the workspaces the builds leave, the artifacts as actions/upload-artifact
and actions/download-artifact lay them out, a job's own steps in a checkout made
as actions/checkout makes it, their outputs through GITHUB_OUTPUT, the few
expressions the workflow uses, and the stand-ins' environment. What a scenario
of the rehearsal then holds of them is in scenarios.py."""

import calendar
import copy
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "packaging"))

from normalize_package import normalize_zip  # noqa: E402
WORKFLOW = SOURCE / ".github/workflows/release.yml"
STAND_IN_GH = SOURCE / "rehearsal/stand-ins/gh"
STAND_IN_BREW = SOURCE / "rehearsal/stand-ins/brew"
REPOSITORY = "rehearsal-owner/cointoss-ticketcost"
DEFAULT_BRANCH = "main"
# The jobs that run on Linux, whose own steps the rehearsal runs; and the
# Windows signing job's, which run here in bash, as they run there in Git's,
# with a stand-in signer.
LINUX_JOBS = ("channels", "attest", "publish", "bucket-and-tap")
SIGNING_JOB = "windows-signing"
# The jobs that run for a version tag alone, in the order they run.
TAG_JOBS = ("attest", "publish", "bucket-and-tap")
# The jobs that make and deploy the package site, for a version tag alone, once
# the release is published.
SITE_JOBS = ("site", "deploy-site")
TAG_ONLY = "github.ref_type == 'tag'"
# The environment whose secrets hold the apt repository's signing key, and
# which admits version tags alone; a job that also runs for a pull request
# names it for a tag's run alone, as this expression does.
KEY_ENVIRONMENT = "release"
TAG_ENVIRONMENT = "${{ github.ref_type == 'tag' && 'release' || '' }}"
# The outputs of the jobs the rehearsal lays rather than runs: the macOS job's
# stand-in signs nothing.
LAID_OUTPUTS = {"macos": {"programs": "unsigned"}}
# The signers of the Windows programs, which a stand-in plays here, signing as
# each does: Azure's action, the files of a folder of the workspace in place
# (its action.yml's files-folder, files-folder-filter, files-folder-recurse);
# SignPath's, an artifact of the run, whose signed files it writes to a
# folder (output-artifact-directory).
AZURE_SIGNING = "azure/artifact-signing-action"
SIGNPATH_SIGNING = "signpath/github-action-submit-signing-request"


def fail(message):
    print(f"rehearse-release: {message}", file=sys.stderr)
    sys.exit(1)


VERSION = subprocess.run([SOURCE / "release/project", "version"], check=True, capture_output=True, text=True).stdout.strip()
TAG = f"v{VERSION}"
PACKAGE = "cointoss-ticketcost"
NAME = f"{PACKAGE}-{VERSION}"


def git(*arguments):
    return subprocess.run(["git", *map(str, arguments)], check=True, capture_output=True, text=True).stdout


def lay_linux(workspace, _matrix):
    """Every package folder the Linux job's builds fill, as they are here, and
    the runtime records of its static builds, made here as it makes them."""
    for folder in sorted(SOURCE.glob("build/*/packages")):
        shutil.copytree(folder, workspace / folder.relative_to(SOURCE), symlinks=True)
    records = workspace / "build/runtime-libraries"
    records.mkdir()
    for preset, compiler in (("static", "g++"), ("aarch64-static", "aarch64-linux-gnu-g++")):
        packages = sorted(str(p) for p in (workspace / f"build/{preset}/packages").glob("*.*"))
        with open(records / f"{preset}.json", "w") as record:
            subprocess.run([SOURCE / "release/runtime-libraries", compiler, *packages], stdout=record, check=True)


def lay_windows(workspace, matrix):
    """MSVC's ZIP for the processor, and its runtime record. The MinGW ZIP
    stands in for the x64 one, and for the arm64 one that same ZIP with its
    folder named for arm64."""
    built = SOURCE / f"build/mingw/packages/{NAME}-windows-x64.zip"
    if not built.exists():
        fail(f"{built} is not built: run the mingw preset's cpack first")
    target = workspace / f"build/{matrix['preset']}/packages"
    target.mkdir(parents=True)
    top = f"{NAME}-windows-{matrix['processor']}"
    with zipfile.ZipFile(built) as source, zipfile.ZipFile(target / f"{top}.zip", "w") as stand_in:
        for entry in source.infolist():
            renamed = copy.copy(entry)
            renamed.filename = entry.filename.replace(f"{NAME}-windows-x64", top, 1)
            stand_in.writestr(renamed, source.read(entry))
        stamp = source.infolist()[0].date_time
    # In the form cpack's post-build script gives a package.
    normalize_zip(str(target / f"{top}.zip"), calendar.timegm(stamp + (0, 0, 0)))
    # MinGW's runtime record stands in for MSVC's, as its ZIP does.
    records = workspace / "build/runtime-libraries"
    records.mkdir(parents=True)
    with open(records / f"windows-{matrix['processor']}.json", "w") as record:
        subprocess.run([SOURCE / "release/runtime-libraries", "x86_64-w64-mingw32-g++-posix", target / f"{top}.zip"],
                       stdout=record, check=True)


def lay_macos(workspace, _matrix):
    """The macOS tar.gz, for which a small tar.gz of its name stands in."""
    target = workspace / "build/release/packages"
    target.mkdir(parents=True)
    (workspace / "stand-in").write_text("stands in for the macOS programs\n")
    subprocess.run(["tar", "-czf", target / f"{NAME}-macos.tar.gz", "-C", workspace, "stand-in"], check=True)


# What each uploading job's build leaves in its workspace.
BUILDS = {"linux": lay_linux, "windows": lay_windows, "macos": lay_macos}


def action(step):
    return step.get("uses", "").split("@")[0]


def has_wildcard(text):
    return any(c in text for c in "*?[")


def search_root(pattern):
    """The folder a path's search starts from: the part before its first wildcard."""
    parts = Path(pattern).parts
    for i, part in enumerate(parts):
        if has_wildcard(part):
            return Path(*parts[:i]) if i else Path(".")
    return Path(pattern)


def upload_files(workspace, name, inputs):
    """The files an upload's path finds, and the folder the artifact is rooted at:
    one path's part before its first wildcard, several paths' least common ancestor."""
    patterns = [line.strip() for line in str(inputs["path"]).splitlines() if line.strip()]
    if any(p.startswith("!") for p in patterns):
        fail("the rehearsal does not know exclusions in an upload's path")
    files, roots = [], []
    for pattern in patterns:
        root = workspace / search_root(pattern)
        for match in (Path(m) for m in glob.glob(str(workspace / pattern))):
            if match.is_dir():
                files += [f for f in match.rglob("*") if f.is_file()]
            else:
                files.append(match)
        # A single named file is rooted at its own folder.
        roots.append(root.parent if root.is_file() else root)
    files = sorted({f for f in files if not any(part.startswith(".") for part in f.relative_to(workspace).parts)})
    if not files and inputs.get("if-no-files-found") == "error":
        fail(f"the upload of {name} finds no file for {patterns}")
    return files, Path(os.path.commonpath(roots)) if len(roots) > 1 else roots[0]


def upload(workspace, inputs, artifacts, store, rerun=False):
    """An upload, kept in the folder store; on a re-run, over the artifact the
    first attempt registered, which actions/upload-artifact deletes first only
    with overwrite (its action.yml, and src/upload/upload-artifact.ts), and
    else refuses."""
    name = inputs["name"]
    if name in artifacts and not rerun:
        fail(f"two uploads name the artifact {name}")
    if name in artifacts and str(inputs.get("overwrite", "false")).lower() != "true":
        fail(f"a re-run's upload of {name} conflicts with the artifact of that name: the step sets no overwrite")
    files, root = upload_files(workspace, name, inputs)
    # Kept apart from the workspace, as GitHub keeps an artifact for the run's
    # later attempts whatever becomes of the job that uploaded it.
    kept = Path(tempfile.mkdtemp(dir=store))
    artifact = {}
    for file in files:
        relative = file.relative_to(root)
        (kept / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(file, kept / relative)
        artifact[str(relative)] = kept / relative
    artifacts[name] = artifact
    print(f"  artifact {name}: {' '.join(sorted(artifact))}")


def upload_pages(workspace, runner_temp, inputs, artifacts, store):
    """actions/upload-pages-artifact: the folder, as one tar, under the name
    given (its action.yml), kept in the folder store; a second upload of a
    name is refused, as the action cannot replace an artifact."""
    name = inputs.get("name", "github-pages")
    if name in artifacts:
        fail(f"a second upload of the Pages artifact {name}, which upload-pages-artifact cannot replace")
    tar = runner_temp / "artifact.tar"
    subprocess.run(["tar", "--dereference", "--hard-dereference", "--directory", workspace / inputs["path"],
                    "-cf", tar, "--exclude=.git", "--exclude=.github", "--exclude=.[^/]*", "."], check=True)
    kept = Path(tempfile.mkdtemp(dir=store)) / "artifact.tar"
    shutil.copyfile(tar, kept)
    artifacts[name] = {"artifact.tar": kept}
    print(f"  artifact {name}: artifact.tar")


def deploy_pages(inputs, attempt):
    """actions/deploy-pages: the artifact named, deployed (its tar kept as the
    state's deployed-site.tar); where it is gone, the action's own failure,
    from its src/internal/api-client.js, getArtifactMetadata."""
    name = inputs.get("artifact_name", "github-pages")
    if name not in attempt.artifacts or name in attempt.expired:
        said = (f'No artifacts named "{name}" were found for this workflow run. Ensure artifacts are uploaded '
                "with actions/upload-artifact@v4 or later.")
        print(said)
        attempt.said.append(said)
        return False
    shutil.copyfile(attempt.artifacts[name]["artifact.tar"], attempt.state / "deployed-site.tar")
    print(f"  deployed {name}")
    return True


def download(workspace, inputs, artifacts):
    target = workspace / inputs.get("path", ".")
    if "name" in inputs:
        chosen = [inputs["name"]]
        into_own_folder = False
    else:
        pattern = inputs.get("pattern", "*")
        chosen = [n for n in artifacts if Path(n).match(pattern)]
        into_own_folder = not inputs.get("merge-multiple", False)
    missing = [n for n in chosen if n not in artifacts]
    if missing or not chosen:
        fail(f"the download finds no artifact {missing or inputs}")
    for name in chosen:
        for relative, file in artifacts[name].items():
            destination = target / name / relative if into_own_folder else target / relative
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(file, destination)
    return chosen


class Expressions:
    """The few expressions the workflow uses, as GitHub would give them here,
    for a version tag or for a pull request."""

    def __init__(self, matrix=None, tag=True, secrets=None, run_attempt=1, variables=None, needs=None,
                 workspace=None):
        self.outputs = {}
        self.matrix = matrix or {}
        self.tag = tag
        self.secrets = secrets or {}
        self.run_attempt = run_attempt
        self.variables = variables or {}
        self.needs = needs or {}
        self.workspace = workspace

    def value(self, expression):
        expression = expression.strip()
        known = {
            "github.token": "stand-in-token",
            "github.run_attempt": str(self.run_attempt),
            "github.ref_name": TAG if self.tag else "1/merge",
            "github.ref_type": "tag" if self.tag else "branch",
            "github.workspace": str(self.workspace),
            "github.repository": REPOSITORY,
            "github.event.repository.default_branch": DEFAULT_BRANCH,
            "!github.event.repository.private": "true",
            TAG_ONLY: "true" if self.tag else "false",
            "needs.linux.outputs.version": VERSION,
        }
        if expression in known:
            return known[expression]
        secret = re.fullmatch(r"secrets\.(\w+)", expression)
        if secret:
            return self.secrets.get(secret.group(1), "")
        variable = re.fullmatch(r"vars\.(\w+)", expression)
        if variable:
            return self.variables.get(variable.group(1), "")
        need = re.fullmatch(r"needs\.([\w-]+)\.outputs\.([\w-]+)", expression)
        if need:
            return self.needs.get(need.group(1), {}).get(need.group(2), "")
        chosen = re.fullmatch(r"(.+) && '([^']*)' \|\| '([^']*)'", expression)
        if chosen:
            return chosen.group(2) if self.value(chosen.group(1)) == "true" else chosen.group(3)
        entry = re.fullmatch(r"matrix\.([\w-]+)", expression)
        if entry and entry.group(1) in self.matrix:
            return str(self.matrix[entry.group(1)])
        step = re.fullmatch(r"steps\.([\w-]+)\.outputs\.([\w-]+)", expression)
        if step:
            # An output no step set is empty, as on GitHub.
            return self.outputs.get(step.groups(), "")
        terms = [term.strip() for term in expression.split("&&")]
        if len(terms) > 1:
            return "true" if all(self.value(term) == "true" for term in terms) else "false"
        compared = re.fullmatch(r"(.+?) (==|!=) '([^']*)'", expression)
        if compared:
            equal = self.value(compared.group(1)) == compared.group(3)
            return "true" if equal == (compared.group(2) == "==") else "false"
        fail(f"the rehearsal does not know the expression {expression}")

    def text(self, text):
        return re.sub(r"\$\{\{(.*?)\}\}", lambda m: self.value(m.group(1)), str(text))

    def inputs(self, step):
        return {key: self.text(value) if isinstance(value, str) else value
                for key, value in step.get("with", {}).items()}

    def holds(self, condition):
        if condition is None:
            return True
        return self.text(condition if "${{" in str(condition) else "${{ %s }}" % condition) == "true"

    def env(self, mapping):
        return {key: self.text(value) for key, value in (mapping or {}).items()}


def matrix_entries(job):
    """Each entry of a job's matrix: its include list, or one empty entry."""
    matrix = job.get("strategy", {}).get("matrix")
    if matrix is None:
        return [{}]
    if set(matrix) != {"include"}:
        if len(matrix) != 1:
            fail(f"the rehearsal knows a matrix of include entries or of one list, not {matrix}")
        (key, values), = matrix.items()
        return [{key: value} for value in values]
    return matrix["include"]


def checkout(workspace, origin, ref):
    """A checkout as actions/checkout makes it: the one commit, fetched alone
    (depth 1), its tag or commit checked out detached."""
    git("init", "--quiet", workspace)
    git("-C", workspace, "remote", "add", "origin", origin)
    if ref.startswith("refs/tags/"):
        git("-C", workspace, "fetch", "--quiet", "--no-tags", "--depth=1", "origin", f"+{ref}:{ref}")
    else:
        git("-C", workspace, "fetch", "--quiet", "--no-tags", "--depth=1", "origin", ref)
        ref = "FETCH_HEAD"
    git("-C", workspace, "-c", "advice.detachedHead=false", "checkout", "--quiet", "--detach", ref)


@dataclass
class Attempt:
    """An attempt of a run of the workflow, as its jobs see it: the artifacts
    it finds, the stand-in gh's releases (the folder state), whether it runs
    for the tag or for a pull request, whether it re-runs, and which attempt
    of the run it is, the key environment's secrets. What its steps print is
    kept in said; env adds to the environment the stand-ins read; expired
    names the artifacts that have expired."""
    scratch: Path
    origin: Path
    artifacts: dict
    state: Path
    tag: bool = True
    rerun: bool = False
    run_attempt: int = 1
    secrets: dict = field(default_factory=dict)
    env: dict = field(default_factory=dict)
    said: list = field(default_factory=list)
    expired: set = field(default_factory=set)
    # The repository's variables, and the outputs of the jobs run or laid, by job.
    variables: dict = field(default_factory=dict)
    job_outputs: dict = field(default_factory=lambda: copy.deepcopy(LAID_OUTPUTS))


def fresh_folder(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def stand_ins(scratch):
    """The folder of the stand-in gh and brew, for the front of PATH."""
    folder = scratch / "bin"
    folder.mkdir(exist_ok=True)
    for stand_in, name in ((STAND_IN_GH, "gh"), (STAND_IN_BREW, "brew")):
        shutil.copyfile(stand_in, folder / name)
        (folder / name).chmod(0o755)
    return folder


def job_workspace(job_id, job, attempt):
    """A checkout of the tag (or, for a pull request, of the commit) from the
    stand-in origin; a job without a checkout step starts in an empty one."""
    workspace = attempt.scratch / job_id
    if workspace.exists():
        shutil.rmtree(workspace)
    if any(action(step) == "actions/checkout" for step in job["steps"]):
        checkout(workspace, attempt.origin, f"refs/tags/{TAG}" if attempt.tag else "refs/heads/pull")
    else:
        workspace.mkdir(parents=True)
    return workspace


def attest(step, workspace, runner_temp, attempt, expressions):
    """What actions/attest does, as far as the later steps see it: a bundle of
    the subjects, which must be files; each attestation is kept in the state."""
    subjects = [Path(p) for line in re.split(r"[,\n]", str(step["with"]["subject-path"])) if line.strip()
                for p in glob.glob(str(workspace / line.strip()))]
    if not subjects or not all(s.is_file() for s in subjects):
        fail(f"the attestation's subjects are not all files: {subjects}")
    sbom = expressions.inputs(step).get("sbom-path")
    if sbom is not None and not (workspace / sbom).is_file():
        fail(f"the SBOM to attest, {sbom}, is not there")
    bundle = runner_temp / "attestation.json"
    bundle.write_text(json.dumps({"subjects": sorted(s.name for s in subjects)}))
    expressions.outputs[(step["id"], "bundle-path")] = str(bundle)
    with open(attempt.state / "attestations", "a") as attestations:
        attestations.write(" ".join(sorted(s.name for s in subjects)) + "\n")


def run_script(step, workspace, runner_temp, base_env, attempt, expressions):
    """A run step, under bash -e; True where it passes. Its outputs are read
    from GITHUB_OUTPUT."""
    outputs = runner_temp / "step-outputs"
    outputs.write_text("")
    env = dict(base_env, GITHUB_OUTPUT=str(outputs), **expressions.env(step.get("env")))
    folder = workspace / step.get("working-directory", ".")
    result = subprocess.run(["bash", "-e", "-c", expressions.text(step["run"])], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A workflow command the step prints (::warning:: and the like) is
    # the rehearsed release's, not this run's: marked so, it reads as
    # such, and a runner that shows this log takes no annotation from it.
    print(re.sub(r"^(\s*)::", r"\1rehearsal: ::", result.stdout, flags=re.MULTILINE), end="")
    attempt.said.append(result.stdout)
    if result.returncode != 0:
        return False
    for line in outputs.read_text().splitlines():
        if "id" in step and "=" in line:
            expressions.outputs[(step["id"], line.split("=", 1)[0])] = line.split("=", 1)[1]
    return True


def job_environment(job, workspace, runner_temp, attempt, expressions):
    """The environment of a job's run steps, with the stand-ins first on PATH."""
    return dict(os.environ, PATH=f"{stand_ins(attempt.scratch)}:{os.environ['PATH']}",
                GH_STAND_IN_STATE=str(attempt.state), BREW_STAND_IN_STATE=str(attempt.scratch / "brew-state"),
                **attempt.env, GITHUB_REF_NAME=expressions.value("github.ref_name"),
                GITHUB_REF_TYPE="tag" if attempt.tag else "branch", GITHUB_REPOSITORY=REPOSITORY, GITHUB_RUN_ID="1",
                GITHUB_REPOSITORY_OWNER=REPOSITORY.split("/")[0],
                GITHUB_WORKSPACE=str(workspace), RUNNER_TEMP=str(runner_temp),
                **expressions.env(job.get("env")))


def run_job(job_id, job, attempt, matrix=None):
    """A Linux job's own steps; True where they all pass. The secrets are the
    key environment's: a job has them only where it names that environment,
    and only for a tag, which alone that environment admits."""
    secrets = attempt.secrets if job.get("environment") in (KEY_ENVIRONMENT, TAG_ENVIRONMENT) and attempt.tag else {}
    workspace = job_workspace(job_id, job, attempt)
    runner_temp = fresh_folder(attempt.scratch / "runner-temp")
    expressions = Expressions(matrix=matrix, tag=attempt.tag, secrets=secrets, run_attempt=attempt.run_attempt,
                              variables=attempt.variables, needs=attempt.job_outputs, workspace=workspace)
    base_env = job_environment(job, workspace, runner_temp, attempt, expressions)
    # The run's artifacts, as the stand-in gh's api answers for them, where it keeps releases.
    if attempt.state.is_dir():
        (attempt.state / "artifacts.json").write_text(json.dumps(
            [{"name": name, "expired": name in attempt.expired} for name in sorted(attempt.artifacts)]))
    for step in job["steps"]:
        if not expressions.holds(step.get("if")):
            continue
        uses = action(step)
        if uses == "actions/checkout":
            continue
        if uses == "actions/download-artifact":
            download(workspace, expressions.inputs(step), attempt.artifacts)
        elif uses == "actions/upload-artifact":
            inputs = expressions.inputs(step)
            upload(workspace, inputs, attempt.artifacts, attempt.scratch / "artifacts", attempt.rerun)
            if "id" in step:
                expressions.outputs[(step["id"], "artifact-id")] = inputs["name"]
        elif uses == "azure/login":
            print("  azure/login: the stand-in signer needs no login")
        elif uses in (AZURE_SIGNING, SIGNPATH_SIGNING):
            stand_in_signer(uses, expressions.inputs(step), workspace, attempt)
        elif uses == "actions/upload-pages-artifact":
            upload_pages(workspace, runner_temp, expressions.inputs(step), attempt.artifacts,
                         attempt.scratch / "artifacts")
        elif uses == "actions/attest":
            attest(step, workspace, runner_temp, attempt, expressions)
        elif uses == "actions/deploy-pages":
            if not deploy_pages(expressions.inputs(step), attempt):
                return False
        elif "run" in step:
            if not run_script(step, workspace, runner_temp, base_env, attempt, expressions):
                return False
        else:
            fail(f"the rehearsal does not know the step {step}")
    attempt.job_outputs[job_id] = {name: expressions.text(value) for name, value in job.get("outputs", {}).items()}
    return True


def throwaway_certificate(scratch):
    """The stand-in signer's certificate, made once, as the checks make theirs."""
    folder = scratch / "signer-certificate"
    if not folder.exists():
        folder.mkdir()
        subprocess.run([SOURCE / ".ci/throwaway-certificate", folder], check=True)
    return folder


def sign(program, certificate):
    """Authenticode, SHA-256, with an RFC 3161 time stamp, as the signers sign."""
    signed = program.with_name(program.name + ".signed")
    subprocess.run(["osslsigncode", "sign", "-certs", certificate / "code.pem", "-key", certificate / "code.key",
                    "-h", "sha256", "-TSA-certs", certificate / "time-stamps.pem",
                    "-TSA-key", certificate / "time-stamps.key", "-in", program, "-out", signed],
                   check=True, capture_output=True)
    signed.replace(program)


def stand_in_signer(uses, inputs, workspace, attempt):
    """The signer, with a throwaway certificate: Azure's action signs the files
    of its folder whose extension its filter names, in place; SignPath's signs
    the files of the artifact its id names and writes them to its output
    folder, which it must be given, as the release needs them back."""
    certificate = throwaway_certificate(attempt.scratch)
    if uses == AZURE_SIGNING:
        folder = Path(inputs["files-folder"])
        if not folder.is_relative_to(workspace):
            fail(f"Azure's signing action is given the folder {folder}, outside the job's workspace")
        extensions = [f".{e.strip()}" for e in str(inputs.get("files-folder-filter", "")).split(",") if e.strip()]
        recurse = str(inputs.get("files-folder-recurse", "false")).lower() == "true"
        files = [f for f in (folder.rglob("*") if recurse else folder.glob("*"))
                 if f.is_file() and (not extensions or f.suffix in extensions)]
    else:
        artifact = attempt.artifacts.get(inputs.get("github-artifact-id", ""))
        if artifact is None or not inputs.get("output-artifact-directory"):
            fail(f"SignPath's action is given no artifact of the run, or no folder to write it to: {inputs}")
        output = workspace / inputs["output-artifact-directory"]
        files = []
        for relative, kept in artifact.items():
            (output / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(kept, output / relative)
            files.append(output / relative)
        files = [f for f in files if f.suffix == ".exe"]
    if not files:
        fail(f"the stand-in for {uses} finds nothing to sign")
    for file in files:
        sign(file, certificate)
    print(f"  {uses}, a stand-in: signed {' '.join(sorted(f.name for f in files))}")


def run_tag_jobs(jobs, attempt):
    """The attestation, the publishing and the push, as a tag runs them; False
    at the first that fails."""
    for job_id in TAG_JOBS:
        print(f"  job {job_id}:")
        if not run_job(job_id, jobs[job_id], attempt):
            print(f"  job {job_id} failed")
            return False
    return True


def run_brew_job(jobs, attempt):
    """The brew job's Linux entry, against the stand-in brew, with a state of
    its own; the release's addresses answer as attempt.env says."""
    linux = [e for e in matrix_entries(jobs["brew"]) if e["runner"].startswith("ubuntu-")]
    if len(linux) != 1:
        fail(f"the brew job has {len(linux)} Linux entries, not one")
    shutil.rmtree(attempt.scratch / "brew-state", ignore_errors=True)
    print(f"  job brew {linux[0]}:")
    return run_job("brew", jobs["brew"], attempt, matrix=linux[0])


def lay_builds(jobs, scratch):
    """The artifacts of the jobs that build, each upload made as the first
    attempt makes it and again as "re-run all jobs" does, over what the first
    attempt left."""
    artifacts = {}
    store = scratch / "artifacts"
    store.mkdir()
    for job_id, job in jobs.items():
        uploads = [s for s in job.get("steps", []) if action(s) == "actions/upload-artifact"]
        if not uploads or job_id in LINUX_JOBS + (SIGNING_JOB,):
            continue
        if job_id not in BUILDS:
            fail(f"the job {job_id} uploads, and the rehearsal does not know what its build leaves")
        for index, entry in enumerate(matrix_entries(job)):
            workspace = scratch / "jobs" / job_id / str(index)
            workspace.mkdir(parents=True)
            BUILDS[job_id](workspace, entry)
            print(f"job {job_id} {entry or ''}:")
            for step in uploads:
                upload(workspace, Expressions(entry).inputs(step), artifacts, store)
            for step in uploads:
                upload(workspace, Expressions(entry).inputs(step), artifacts, store, rerun=True)
    return artifacts


def make_origin(scratch):
    """The stand-in origin: this commit, tagged, as the default branch, which
    then moves on past the tag before the release's jobs run; and that later
    commit. The checkout this runs in may hold the one commit alone, as
    GitHub's does; git takes a push from it only into a repository that may
    be shallow too, and then of one ref alone, until the commit is there."""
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


def waited_for(jobs, job_id):
    """Every job a job waits for, directly or through the jobs it waits for."""
    waited, pending = set(), [job_id]
    while pending:
        needs = jobs[pending.pop()].get("needs", [])
        for need in [needs] if isinstance(needs, str) else needs:
            if need not in waited:
                waited.add(need)
                pending.append(need)
    return waited


# The stand-in gh's releases, as it keeps them in its state folder.

def sums(folder):
    return {f.name: hashlib.sha256(f.read_bytes()).hexdigest() for f in Path(folder).iterdir()}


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
    return sums(release_folder(state, tag))


def latest_tag(state):
    """The tag of the release GitHub would call the latest, as the stand-in gh marks it."""
    mark = state / "latest"
    if not mark.exists():
        return None
    return next(r["tag_name"] for r in releases_of(state) if str(r["id"]) == mark.read_text().strip())


def publish_by_hand(state, tag, files):
    """A release of the tag, published with the files (name: bytes) and marked
    the latest, as an earlier run of the release would have left it."""
    releases = releases_of(state)
    release_id = 500 + len(releases)
    releases.append({"id": release_id, "tag_name": tag, "draft": False, "name": tag, "body": "earlier"})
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
