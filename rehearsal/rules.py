"""What the rehearsal cannot run, held to the rules of the runner and the tools
that run it on GitHub, as read in their sources; and the rules of the job graph
that the hand-over between the jobs needs. Each rule is a function of the
workflow that fails, saying why, where the workflow breaks it."""

import re
import subprocess
import zipfile

import yaml

from workflow import (AZURE_SIGNING, DEFAULT_BRANCH, KEY_ENVIRONMENT, PACKAGE, SITE_JOBS, TAG_ENVIRONMENT, TAG_JOBS,
                      TAG_ONLY, Expressions, action, download, fail, matrix_entries, waited_for)

# Scoop's own rules, from ScoopInstaller/Scoop at the commit the job pins:
# lib/core.ps1 parse_app, and lib/buckets.ps1 Convert-RepositoryUri, which
# add_bucket calls on the bucket's address before anything else.
SCOOP_PARSE_APP = r"^(?:(?P<bucket>[a-zA-Z0-9-_.]+)/)?(?P<app>.*\.json|[a-zA-Z0-9-_.]+)(?:@(?P<version>.*))?$"
SCOOP_REPOSITORY_URI = (r"(?:@|/{1,3})(?:www\.|.*@)?(?P<provider>[^/]+?)(?::\d+)?[:/](?P<user>.+)/(?P<repo>.+?)"
                        r"(?:\.git)?/?$")
# Where a job's RUNNER_TEMP is on a Windows runner.
WINDOWS_RUNNER_TEMP = r"D:\a\_temp"
# The only rights a job holds beyond the workflow's contents: read; the site's
# job, which holds the signing key, names that it reads alone, and the one
# that deploys to Pages holds nothing else but the reading of the run's
# artifacts and of its checkout.
WRITERS = {"attest": {"contents": "read", "id-token": "write", "attestations": "write"},
           "publish": {"contents": "write"}, "bucket-and-tap": {"contents": "write"},
           "site": {"contents": "read"}, "deploy-site": {"pages": "write", "id-token": "write", "actions": "read", "contents": "read"},
           # Azure's login takes an OpenID Connect token; SignPath's action reads this run's artifact.
           "windows-signing": {"contents": "read", "actions": "read", "id-token": "write"}}
# The one job that pushes, and so keeps its checkout's token.
PUSHING_JOB = "bucket-and-tap"
SERIALISED_JOBS = ("publish", "bucket-and-tap")


def pwsh_steps(jobs):
    for job_id, job in jobs.items():
        for step in job.get("steps", []):
            if step.get("shell") == "pwsh" and "run" in step:
                yield job_id, step


def scoop_script(jobs):
    return "\n".join(step["run"] for job_id, step in pwsh_steps(jobs) if job_id == "scoop")


def check_pwsh_exits(workflow):
    """actions/runner, src/Runner.Worker/Handlers/ScriptHandlerHelpers.cs: every
    pwsh script runs after `$ErrorActionPreference = 'stop'` and before
    `if ((Test-Path -LiteralPath variable:\\LASTEXITCODE)) { exit $LASTEXITCODE }`,
    so a step that lets a native command's status pass must end with its own exit."""
    for job_id, step in pwsh_steps(workflow["jobs"]):
        lines = [line.strip() for line in step["run"].splitlines() if line.strip()]
        if not re.fullmatch(r"exit( .+)?", lines[-1]):
            fail(f"a pwsh step of {job_id} ends with `{lines[-1]}`: the runner's own `exit $LASTEXITCODE` then "
                 "gives it the status of its last native command")
        if "scoop" in step["run"] and "& $scoop" in step["run"]:
            before = step["run"].split("& $scoop", 1)[0]
            if "$ErrorActionPreference = 'Continue'" not in before:
                fail(f"a pwsh step of {job_id} runs Scoop under the runner's ErrorActionPreference 'stop'")


def check_scoop_bucket(workflow):
    """Scoop's job adds the bucket as users do, and installs that bucket's app."""
    script = scoop_script(workflow["jobs"])
    added = re.search(r"& \$scoop bucket add (\S+) \('file:///' \+ \(\$bucket -replace '\\\\', '/'\)\)", script)
    if not added:
        fail("the Scoop job adds no bucket from a file:/// address of its git repository")
    bucket_folder = re.search(r'\$bucket = "\$env:RUNNER_TEMP\\([^"]+)"', script)
    if not bucket_folder or f'Copy-Item channels/bucket/{PACKAGE}.json "$bucket\\bucket\\"' not in script:
        fail("the Scoop job's bucket repository does not hold the manifest in its bucket folder")
    address = "file:///" + f"{WINDOWS_RUNNER_TEMP}\\{bucket_folder.group(1)}".replace("\\", "/")
    if not re.search(SCOOP_REPOSITORY_URI, address):
        fail(f"Scoop's Convert-RepositoryUri refuses the bucket's address {address}")
    installed = re.search(r"& \$scoop install (?:--[\w-]+ )*(\S+)", script)
    parsed = re.match(SCOOP_PARSE_APP, installed.group(1)) if installed else None
    if not parsed or parsed.group("bucket") != added.group(1) or parsed.group("app") != PACKAGE:
        fail(f"Scoop's parse_app reads {installed.group(1) if installed else 'nothing'} as "
             f"{parsed.groupdict() if parsed else 'no app'}, not {PACKAGE} of the bucket {added.group(1)}")
    print(f"Scoop: the bucket {added.group(1)} from {address}; parse_app reads its app {parsed.group('app')}")


def check_scoop_cache(workflow):
    """Scoop finds a download in its cache under the name its own cache_path
    gives (lib/core.ps1, which lib/download.ps1 Invoke-CachedDownload asks
    first); the old name that cache_path still takes leaves with a migration."""
    script = scoop_script(workflow["jobs"])
    core = '. "$env:SCOOP\\apps\\scoop\\current\\lib\\core.ps1"'
    named = re.search(r"\$cached = cache_path '([\w-]+)' \$manifest\.version \$url\n", script)
    if core not in script or not named or named.group(1) != PACKAGE or "-replace '[^\\w" in script:
        fail("the Scoop job names its cached download itself, not through Scoop's cache_path")
    if script.index(core) < script.index("$ErrorActionPreference = 'Continue'"):
        fail("the Scoop job reads Scoop's core.ps1 under the runner's ErrorActionPreference 'stop'")


def check_secrets(workflow):
    """The apt repository's signing key is a secret of the environment that
    admits version tags alone: only a tag's job that names it reads it."""
    for job_id, job in workflow["jobs"].items():
        tag_jobs_environment = job.get("environment") == KEY_ENVIRONMENT and job.get("if") == TAG_ONLY
        if "secrets." in yaml.safe_dump(job) and not tag_jobs_environment and job.get("environment") != TAG_ENVIRONMENT:
            fail(f"the job {job_id} reads a secret outside the environment {KEY_ENVIRONMENT} of a tag's jobs")


def check_azure_signing_runner(workflow):
    """Azure/artifact-signing-action runs on Windows runners alone (action.yml,
    its first step, "Check runner OS"), and on none of GitHub's Windows Arm
    ones (README.md, "Runner Requirements")."""
    for job_id, job in workflow["jobs"].items():
        if any(action(step) == AZURE_SIGNING for step in job.get("steps", [])):
            runner = str(job.get("runs-on"))
            if not runner.startswith("windows-") or "arm" in runner:
                fail(f"the job {job_id} signs with Azure's action on {runner}, not on Windows x64")


def check_triggers(workflow):
    """Every job but the tag's runs for a pull request; the tag's run for it alone."""
    for job_id, job in workflow["jobs"].items():
        condition = job.get("if")
        if job_id in TAG_JOBS + SITE_JOBS and condition != TAG_ONLY:
            fail(f"the job {job_id} runs on `{condition}`, not for a version tag alone")
        if job_id not in TAG_JOBS + SITE_JOBS and condition is not None:
            fail(f"the job {job_id} runs only on `{condition}`, so a pull request may skip it")
    triggers = workflow.get("on", workflow.get(True, {}))
    if "pull_request" not in triggers or triggers.get("push", {}).get("branches") != [DEFAULT_BRANCH]:
        fail(f"the release does not run for pull requests and pushes to {DEFAULT_BRANCH}: {triggers}")


def check_permissions(workflow):
    """Least privilege: read alone by default; each right in the one job that
    needs it; only the job that pushes keeps its checkout's token."""
    if workflow.get("permissions") != {"contents": "read"}:
        fail(f"the workflow's permissions are {workflow.get('permissions')}, not contents: read")
    for job_id, job in workflow["jobs"].items():
        if job.get("permissions", {}) != WRITERS.get(job_id, {}):
            fail(f"the job {job_id} holds {job.get('permissions')}, not {WRITERS.get(job_id, 'the default')}")
        for step in job.get("steps", []):
            keeps = step.get("with", {}).get("persist-credentials", True) is not False
            if action(step) == "actions/checkout" and keeps != (job_id == PUSHING_JOB):
                fail(f"the checkout of {job_id} {'keeps' if keeps else 'drops'} the token")


def check_concurrency(workflow):
    """One publishing run at a time, none cancelled, and no pending run dropped."""
    for job_id in SERIALISED_JOBS:
        concurrency = workflow["jobs"][job_id].get("concurrency", {})
        if not concurrency.get("group") or concurrency.get("cancel-in-progress") or concurrency.get("queue") != "max":
            fail(f"the job {job_id} is not serialised: {concurrency}")


RUNNER_AND_TOOL_RULES = (check_pwsh_exits, check_scoop_bucket, check_scoop_cache, check_secrets,
                         check_azure_signing_runner, check_triggers, check_permissions, check_concurrency)


def check_runner_and_tools(workflow):
    for rule in RUNNER_AND_TOOL_RULES:
        rule(workflow)
    print("the runner's and the tools' rules hold for the steps that run on GitHub alone")


def check_downloads(jobs, artifacts, scratch):
    """Each job that downloads finds what it asks for (the tag's jobs, as their
    scenarios run them); the attestation, which comes first of the tag's jobs,
    waits for every other job that runs the downloads, and each later tag's
    job for the one before it."""
    waited = waited_for(jobs, TAG_JOBS[0])
    for job_id, job in jobs.items():
        if job_id in TAG_JOBS:
            continue
        for index, entry in enumerate(matrix_entries(job)):
            for step in job.get("steps", []):
                if action(step) == "actions/download-artifact":
                    download(scratch / "downloads" / job_id / str(index), Expressions(entry).inputs(step), artifacts)
                    if job_id not in waited:
                        fail(f"the {TAG_JOBS[0]} job does not wait for {job_id}, which runs the downloads")
    for earlier, later_job in zip(TAG_JOBS, TAG_JOBS[1:]):
        if earlier not in waited_for(jobs, later_job):
            fail(f"the {later_job} job does not wait for the {earlier} job")
    print(f"every download finds its artifacts; the {TAG_JOBS[0]} job waits for every job that runs them")


def check_signed_zips(artifacts, scratch):
    """The ZIPs the signing job hands on hold the programs signed, as osslsigncode
    verifies them against the stand-in signer's certificate."""
    certificate = scratch / "signer-certificate"
    for name in ("packages-windows-x64", "packages-windows-arm64"):
        (relative, kept), = artifacts[name].items()
        with zipfile.ZipFile(kept) as package:
            programs = [entry for entry in package.namelist() if entry.endswith(".exe")]
            for program in programs:
                unpacked = scratch / "verified.exe"
                unpacked.write_bytes(package.read(program))
                verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate / "code.pem",
                                           "-TSA-CAfile", certificate / "time-stamps.pem", "-in", unpacked],
                                          capture_output=True, text=True)
                if verified.returncode != 0:
                    fail(f"the signing job hands on {relative} with {program} unsigned:\n{verified.stdout}")
        if len(programs) != 2:
            fail(f"the signing job hands on {relative} with {len(programs)} programs")
    print("the ZIPs the signing job hands on hold their programs signed, which the manifests are then written from")
