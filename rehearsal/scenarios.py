"""The scenarios the rehearsal plays, as a table: SCENARIOS, at the end. Each
entry says what is there before (the stand-in gh's releases, named by a state
folder that a later entry may name again to go on from it; set-up functions;
whether the key environment holds the signing key), what runs (the event, the
artifacts of which run, whether it re-runs, and the plays: jobs, each with
whether it must pass), and what must hold after (check functions, each failing
with its own words). A new scenario is a new entry, with a new set-up or
check function only where none of those below does what it needs."""

import copy
import dataclasses
import hashlib
import json
import os
import re
import shutil
import subprocess
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

from workflow import (DEFAULT_BRANCH, NAME, PACKAGE, REPOSITORY, SIGNING_JOB, SITE_JOBS, SOURCE, TAG, TAG_JOBS, VERSION,
                      Attempt,
                      Expressions, attestations, commit_as_rehearsal, default_branch_commits, fail, git, latest_tag,
                      publish_by_hand, published, release_folder, releases_of, run_brew_job, run_job, run_tag_jobs,
                      stand_ins)

APT_REPOSITORY_FILES = ("InRelease", "Release", "Release.gpg", "Packages", "Packages.gz", f"{PACKAGE}.asc")
# The source tarball, and its signature, which the release adds with the apt repository.
SOURCE_TARBALL = f"{NAME}.tar.gz"
SOURCE_SIGNATURE = f"{SOURCE_TARBALL}.asc"
# An earlier release that had an apt repository, and a newer version than this one.
EARLIER_TAG = "v0.0.1"
NEWER_TAG = "v99.0.0"
# The files of a package site that differ from one signing to the next.
SITE_SIGNATURES = {"dists/stable/InRelease", "dists/stable/Release.gpg", "rpm/repodata/repomd.xml.asc"}


@dataclass
class Rehearsal:
    """What the scenarios share: the jobs, the scratch folder, the stand-in
    origin and its default branch's change after the tag, the artifacts of
    the tag's run (whose attempts share them), the manifests the channels job
    wrote, and the downloads the release must publish, by name and sum."""
    jobs: dict
    scratch: Path
    origin: Path
    moved_on: str
    tag_run: dict
    manifests: Path
    built: dict
    # The outputs of the jobs the tag's run ran or laid before the scenarios, by job.
    job_outputs: dict = field(default_factory=dict)
    # What a set-up leaves for its scenario's checks.
    values: dict = field(default_factory=dict)
    made_key: str = None

    @property
    def expected_downloads(self):
        """The downloads the release must publish, by name and sum, as built."""
        return {name: hashlib.sha256(file.read_bytes()).hexdigest() for name, file in self.built.items()}

    def signing_key(self):
        """One throwaway key, made for the first scenario that needs it."""
        if self.made_key is None:
            self.made_key = throwaway_signing_key(self.scratch)
        return self.made_key


@dataclass(frozen=True)
class Before:
    """What a scenario's checks compare with: the default branch's commits,
    the sums of the tag's published release (None before it is published),
    and the attestations made, as they were once the scenario was set up."""
    commits: int
    published: dict
    attestations: list


@dataclass(frozen=True)
class Play:
    """What runs: run(rehearsal, attempt) plays jobs and says whether they
    passed; passes is whether they must, and otherwise what the rehearsal
    fails with where they end the other way."""
    run: Callable
    passes: bool
    otherwise: str


@dataclass(frozen=True)
class Scenario:
    """title, as printed; state, the stand-in gh's folder of releases, which a
    later scenario that names it goes on from; artifacts(rehearsal), what the
    attempt finds; before, set-up functions (rehearsal, attempt); key, whether
    the environment release holds the signing key; tag, a version tag's run
    (else a pull request's); rerun, whether the attempt re-runs; plays and
    checks (rehearsal, attempt, before), in their order; summary, printed once
    the checks hold."""
    title: str
    state: str
    artifacts: Callable
    plays: tuple
    checks: tuple
    summary: str = None
    before: tuple = ()
    key: bool = False
    tag: bool = True
    rerun: bool = False


# The artifacts an attempt finds.

def tag_run(rehearsal):
    """The tag's run, whose attempts find what the earlier attempts uploaded."""
    return rehearsal.tag_run


def tag_run_copy(rehearsal):
    """The tag's run's artifacts, copied, for an attempt whose set-up replaces some."""
    return copy.copy(rehearsal.tag_run)


def run_of_its_own(rehearsal):
    """A run of its own: the builds' artifacts, without those the tag's jobs upload."""
    return {name: artifact for name, artifact in rehearsal.tag_run.items() if name not in ("attestation", "sbom")}


def run_before_signing(rehearsal):
    """A run of its own, before its Windows signing job uploads the ZIPs."""
    return {name: artifact for name, artifact in run_of_its_own(rehearsal).items()
            if not name.startswith("packages-windows-")}


def pull_request_run(rehearsal):
    """A pull request's run, before its channels job uploads its manifests."""
    artifacts = copy.copy(rehearsal.tag_run)
    artifacts.pop("channels")
    return artifacts


# The plays.

def tag_jobs(rehearsal, attempt):
    return run_tag_jobs(rehearsal.jobs, attempt)


def windows_signing_job(rehearsal, attempt):
    return run_job(SIGNING_JOB, rehearsal.jobs[SIGNING_JOB], attempt)


def macos_signer_step(rehearsal, attempt):
    """The macOS job's choice of a signer, alone: its build runs on macOS alone."""
    job = rehearsal.jobs["macos"]
    steps = [step for step in job["steps"] if step.get("uses", "").startswith("actions/checkout@")
             or step.get("id") == "signer"]
    return run_job("macos", dict(job, steps=steps), attempt)


def channels_job(rehearsal, attempt):
    return run_job("channels", rehearsal.jobs["channels"], attempt)


def brew_job(rehearsal, attempt):
    return run_brew_job(rehearsal.jobs, attempt)


def bucket_and_tap_job(rehearsal, attempt):
    return run_job("bucket-and-tap", rehearsal.jobs["bucket-and-tap"], attempt)


def site_dry_run_job(rehearsal, attempt):
    """A pull request's package site, of the packages just built, with a
    throwaway key; it uploads nothing."""
    before = set(attempt.artifacts)
    print("  job site-dry-run:")
    passed = run_job("site-dry-run", rehearsal.jobs["site-dry-run"], attempt)
    if set(attempt.artifacts) != before:
        fail("the site's dry run uploaded an artifact")
    return passed


# What is there before.

def published_with_other_bytes(rehearsal, attempt):
    """The version's release published, its addresses answering with its
    files, which a pull request's rebuild need not match."""
    published_files = rehearsal.scratch / "published-files"
    published_files.mkdir()
    (published_files / f"{NAME}-linux-x86_64.tar.gz").write_bytes(b"the published file, of other bytes\n")
    attempt.env["BREW_STAND_IN_PUBLISHED"] = str(published_files)


def half_filled_draft(rehearsal, attempt):
    """The draft a failed run left: a cut-off file, and one of an older name."""
    assets = attempt.state / "assets/7"
    assets.mkdir(parents=True)
    (attempt.state / "releases.json").write_text(json.dumps(
        [{"id": 7, "tag_name": TAG, "draft": True, "name": TAG, "body": "half done"}]))
    (assets / sorted(rehearsal.expected_downloads)[0]).write_bytes(b"cut off\n")
    (assets / f"{NAME}-stray.zip").write_bytes(b"an older name\n")


def rebuild_of_other_bytes(rehearsal, attempt):
    """Manifests of a rebuild whose Windows ZIP is not the published one."""
    rebuilt_folder = rehearsal.scratch / "rebuilt-channels"
    shutil.copytree(rehearsal.manifests, rebuilt_folder)
    scoop_file = rebuilt_folder / f"bucket/{PACKAGE}.json"
    scoop = json.loads(scoop_file.read_text())
    rehearsal.values["published_sum"] = scoop["architecture"]["64bit"]["hash"]
    rehearsal.values["rebuilt_sum"] = hashlib.sha256(b"a rebuild of other bytes\n").hexdigest()
    scoop["architecture"]["64bit"]["hash"] = rehearsal.values["rebuilt_sum"]
    scoop_file.write_text(json.dumps(scoop, indent=4) + "\n")
    attempt.artifacts["channels"] = {str(f.relative_to(rebuilt_folder)): f
                                     for f in rebuilt_folder.rglob("*") if f.is_file()}


def apt_repository_files(version):
    """An apt repository of another release, as a release's assets hold one."""
    files = {name: f"the {name} of {version}\n".encode() for name in APT_REPOSITORY_FILES}
    files["Release"] = f"Origin: {PACKAGE}\nDate: Thu, 01 Jan 2026 00:00:00 UTC\n".encode()
    return files


def earlier_release_with_apt_repository(_rehearsal, attempt):
    publish_by_hand(attempt.state, EARLIER_TAG, apt_repository_files(EARLIER_TAG))


def signed_line(system):
    """The notes' line that says a system's programs are signed (release/signing.bash)."""
    return subprocess.run(["bash", "-c", '. release/signing.bash && signed_line "$1"', "signed-line", system],
                          cwd=SOURCE, check=True, capture_output=True, text=True).stdout.strip()


def earlier_release_with_signed_windows_programs(_rehearsal, attempt):
    publish_by_hand(attempt.state, EARLIER_TAG, {f"{PACKAGE}-0.0.1-windows-x64.zip": b"signed earlier"})
    releases = releases_of(attempt.state)
    releases[-1]["body"] = f"An earlier release.\n\n{signed_line('windows')}\n"
    (attempt.state / "releases.json").write_text(json.dumps(releases))


def earlier_release_with_signed_macos_programs(_rehearsal, attempt):
    publish_by_hand(attempt.state, EARLIER_TAG, {f"{PACKAGE}-0.0.1-macos.tar.gz": b"signed earlier"})
    releases = releases_of(attempt.state)
    releases[-1]["body"] = f"An earlier release.\n\n{signed_line('macos')}\n"
    (attempt.state / "releases.json").write_text(json.dumps(releases))


def newer_release_is_latest(rehearsal, attempt):
    """A newer version published with its apt repository, the latest, and the
    default branch's channels pointing at it."""
    publish_by_hand(attempt.state, NEWER_TAG, apt_repository_files(NEWER_TAG))
    newer = rehearsal.scratch / "newer"
    git("clone", "--quiet", "--branch", DEFAULT_BRANCH, rehearsal.origin, newer)
    newer_bucket = newer / f"bucket/{PACKAGE}.json"
    newer_manifest = json.loads(newer_bucket.read_text())
    newer_manifest["version"] = NEWER_TAG[1:]
    newer_bucket.write_text(json.dumps(newer_manifest, indent=4) + "\n")
    commit_as_rehearsal(newer, "-a", "-m", "A newer release's channels")
    git("-C", newer, "push", "--quiet", "origin", DEFAULT_BRANCH)


# What must hold after: each check is (rehearsal, attempt, before).

def said(attempt):
    return "".join(attempt.said)


def runs_every_job_but_the_tags(rehearsal, _attempt, _before):
    running = [job_id for job_id, job in rehearsal.jobs.items() if Expressions(tag=False).holds(job.get("if"))]
    if set(rehearsal.jobs) - set(running) != set(TAG_JOBS + SITE_JOBS):
        fail(f"a pull request runs {running}")


def publishes_nothing(rehearsal, attempt, before):
    if (attempt.state / "releases.json").exists() or default_branch_commits(rehearsal.origin) != before.commits:
        fail("a pull request published a release or pushed to the default branch")


def says_it_makes_no_apt_repository(_rehearsal, attempt, _before):
    if "no release has had an apt repository: this release makes none either" not in said(attempt):
        fail("the release without a signing key did not say that it made no apt repository")


def notes_say_which_programs_are_signed(_rehearsal, attempt, _before):
    body = next(r["body"] for r in releases_of(attempt.state) if r["tag_name"] == TAG)
    if signed_line("windows") not in body.splitlines() or signed_line("macos") in body.splitlines():
        fail(f"the notes do not say that the Windows programs are signed and the macOS ones not: {body}")


def zips_hold_the_tested_programs_unsigned(rehearsal, attempt, _before):
    """Without a signer, the ZIPs the signing job hands on are the Windows job's, byte for byte."""
    for processor in ("x64", "arm64"):
        handed_on = next(iter(attempt.artifacts[f"packages-windows-{processor}"].values())).read_bytes()
        built = next(iter(rehearsal.tag_run[f"unsigned-windows-{processor}"].values())).read_bytes()
        if handed_on != built:
            fail(f"without a signer, the {processor} ZIP handed on is not the one the Windows job built")
    if "no release has had signed Windows programs" not in said(attempt):
        fail("the release without a Windows signer did not say that its programs are unsigned")


def refusal_names_variable_and_signed_release(_rehearsal, attempt, _before):
    if "WINDOWS_SIGNING" not in said(attempt) or EARLIER_TAG not in said(attempt):
        fail("the refusal did not name the variable and the release whose Windows programs were signed")


def refusal_names_certificate_and_signed_release(_rehearsal, attempt, _before):
    if "MACOS_CERTIFICATE" not in said(attempt) or EARLIER_TAG not in said(attempt):
        fail("the refusal did not name the secret and the release whose macOS programs were signed")


def is_the_latest(_rehearsal, attempt, _before):
    if latest_tag(attempt.state) != TAG:
        fail(f"the first release is not the latest, {latest_tag(attempt.state)} is")


def check_release(rehearsal, state, apt):
    """The published release holds the downloads, their sums and the bundle,
    and where apt is true a signed apt repository of the .deb files that apt
    would take, and the source tarball's signature by the same key; where it
    is false, none of it."""
    expected = rehearsal.expected_downloads
    assets = published(state)
    folder = release_folder(state)
    # With the key, the .rpm files are published signed.
    if apt:
        for name in (n for n in rehearsal.built if n.endswith(".rpm")):
            check_signed_rpm(folder / name, rehearsal.built[name], folder / f"{PACKAGE}.asc",
                             rehearsal.scratch / "rpm-check")
            expected[name] = assets.get(name)
    for name, digest in expected.items():
        if assets.get(name) != digest:
            fail(f"the release's {name} is not the one built")
    # The SBOM names each download with its sum as built (the .rpm files before
    # the release signs them, as the attestation does), and SHA256SUMS names it too.
    sbom = f"{NAME}-sbom.cdx.json"
    if sbom not in assets:
        fail(f"the release holds no SBOM: {sorted(assets)}")
    in_sbom = {c["name"]: next(h["content"] for h in c["hashes"] if h["alg"] == "SHA-256")
               for c in json.loads((folder / sbom).read_text())["components"] if c["type"] == "file"}
    if in_sbom != rehearsal.expected_downloads:
        fail(f"the SBOM names {sorted(in_sbom)}, not the downloads with their sums")
    expected[sbom] = assets[sbom]
    listed = {name: digest for digest, name in
              (line.split("  ", 1) for line in (folder / "SHA256SUMS").read_text().splitlines())}
    if listed != expected:
        fail(f"SHA256SUMS lists {sorted(listed)}, not the downloads")
    extra = set(assets) - set(expected) - {"SHA256SUMS", f"{NAME}.sigstore.json"}
    if extra != ({*APT_REPOSITORY_FILES, SOURCE_SIGNATURE} if apt else set()) or f"{NAME}.sigstore.json" not in assets:
        fail(f"the release holds {sorted(assets)}")
    if SOURCE_TARBALL not in assets:
        fail(f"the release holds no source tarball: {sorted(assets)}")
    if apt:
        check_apt_repository(folder, rehearsal.scratch / "apt-check")
        check_source_signature(folder, rehearsal.scratch / "source-check")


def deployed_site(tar, folder):
    """The site deploy-pages would deploy from a Pages artifact's tar, checked
    as apt and dnf read it: each file's bytes, by its path."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    subprocess.run(["tar", "-xf", tar, "-C", folder], check=True)
    subprocess.run([SOURCE / "release/check-site", folder], check=True)
    return {str(f.relative_to(folder)): f.read_bytes() for f in sorted(folder.rglob("*")) if f.is_file()}


def run_site_job(rehearsal, attempt, run_attempt, artifacts):
    """The tag's site job on an attempt of the run, and the site it uploads."""
    site_attempt = dataclasses.replace(attempt, artifacts=artifacts, run_attempt=run_attempt, rerun=run_attempt > 1)
    before = set(artifacts)
    print(f"  job site, attempt {run_attempt}:")
    if not run_job("site", rehearsal.jobs["site"], site_attempt):
        fail(f"the site job failed on attempt {run_attempt}")
    uploaded = sorted(set(artifacts) - before)
    if len(uploaded) != 1:
        fail(f"the site job uploaded {uploaded}, not one Pages artifact")
    return deployed_site(artifacts[uploaded[0]]["artifact.tar"], rehearsal.scratch / f"site-{run_attempt}")


def makes_the_site_of_every_published_package(rehearsal, attempt, _before):
    """The tag's site job, once the release is published: a site of every
    published release's packages; then the job again, as "re-run" makes it in
    the same run, beside the first attempt's artifact, which must make the
    same site but for its signatures."""
    artifacts = dict(attempt.artifacts)
    first = run_site_job(rehearsal, attempt, 1, artifacts)
    debs = {name for name in published(attempt.state) if name.endswith(".deb")}
    pool = {Path(name).name for name in first if name.startswith("pool/")}
    if pool != debs:
        fail(f"the site's pool holds {sorted(pool)}, not the published {sorted(debs)}")
    again = run_site_job(rehearsal, attempt, 2, artifacts)
    changed = sorted(name for name in set(first) | set(again) if first.get(name) != again.get(name))
    if set(first) != set(again) or not set(changed) <= SITE_SIGNATURES:
        fail(f"the re-run made another site: {changed}")
    print(f"rehearsal: the site holds every published package, reads as apt and dnf read it, and its re-run "
          f"is the same site but for {', '.join(sorted(SITE_SIGNATURES))}")


def run_deploy_site_job(rehearsal, attempt, run_attempt, artifact):
    """The deploy-site job on an attempt of the run, after the site job's
    attempt that uploaded the artifact; True where it passed."""
    deploy_attempt = dataclasses.replace(attempt, run_attempt=run_attempt, rerun=run_attempt > 1, said=[],
                                         job_outputs={**attempt.job_outputs,
                                                      "site": {"made": "true", "artifact": artifact}})
    print(f"  job deploy-site, attempt {run_attempt}:")
    passed = run_job("deploy-site", rehearsal.jobs["deploy-site"], deploy_attempt)
    return passed, "".join(deploy_attempt.said)


def redeploys_once_the_site_job_reruns(rehearsal, attempt):
    """The site job, then, once its artifact has expired, deploy-site re-run
    alone: it must fail, saying to re-run the site job; that re-run, and
    deploy-site after it, deploy the site."""
    artifacts = dict(attempt.artifacts)
    attempt = dataclasses.replace(attempt, artifacts=artifacts)
    first = run_site_job(rehearsal, attempt, 1, artifacts)
    attempt.expired.add("github-pages-1")
    passed, said = run_deploy_site_job(rehearsal, attempt, 2, "github-pages-1")
    if passed:
        fail("a re-run of deploy-site alone, after the site's artifact expired, passed, and deployed no site")
    if "re-run the job site" not in said:
        fail(f"a re-run of deploy-site alone, after the site's artifact expired, left the site undeployed "
             f"without saying to re-run the job site: {said}")
    again = run_site_job(rehearsal, attempt, 3, artifacts)
    passed, said = run_deploy_site_job(rehearsal, attempt, 3, "github-pages-3")
    if not passed:
        fail(f"deploy-site failed after a re-run of the site job: {said}")
    deployed = deployed_site(attempt.state / "deployed-site.tar", rehearsal.scratch / "site-deployed")
    if deployed != again or again.keys() != first.keys():
        fail("deploy-site deployed another site than the re-run of the site job made")
    return True


def gathers_no_package_changed_after_its_sum(rehearsal, attempt, _before):
    """A published package that is not the one its release's SHA256SUMS names
    never reaches the site."""
    deb = sorted(release_folder(attempt.state).glob("*.deb"))[0]
    original = deb.read_bytes()
    deb.write_bytes(original + b"X")
    try:
        result = subprocess.run([SOURCE / "release/gather-packages", REPOSITORY, rehearsal.scratch / "gathered"],
                                env=dict(os.environ, PATH=f"{stand_ins(rehearsal.scratch)}:{os.environ['PATH']}",
                                         GH_STAND_IN_STATE=str(attempt.state)), capture_output=True, text=True)
    finally:
        deb.write_bytes(original)
    if result.returncode == 0 or deb.name not in result.stderr:
        fail(f"the gathering took {deb.name}, changed after its sum was published: {result.stderr}")
    print(f"rehearsal: a published package changed after its sum is refused: {result.stderr.strip()}")


def holds_the_downloads(rehearsal, attempt, _before):
    check_release(rehearsal, attempt.state, apt=False)


def holds_the_downloads_and_apt_repository(rehearsal, attempt, _before):
    check_release(rehearsal, attempt.state, apt=True)


def channels_point_at_the_release(rehearsal, attempt, _before):
    """The default branch holds the bucket and the tap the job wrote, on top
    of its later change, and they, with winget's, name the published files
    with their sums."""
    for relative in (f"bucket/{PACKAGE}.json", f"Formula/{PACKAGE}.rb"):
        pushed = git("--git-dir", rehearsal.origin, "show", f"{DEFAULT_BRANCH}:{relative}")
        if pushed != (rehearsal.manifests / relative).read_text():
            fail(f"the default branch's {relative} is not the one the release wrote")
    ancestry = subprocess.run(["git", "--git-dir", rehearsal.origin, "merge-base", "--is-ancestor",
                               rehearsal.moved_on, DEFAULT_BRANCH])
    if ancestry.returncode != 0:
        fail("the push of the bucket and the tap lost the default branch's later change")
    subprocess.run([SOURCE / "release/check-package-manifests", release_folder(attempt.state), rehearsal.manifests,
                    VERSION, REPOSITORY], check=True)


def adds_one_commit(rehearsal, _attempt, before):
    if default_branch_commits(rehearsal.origin) != before.commits + 1:
        fail("the first tag did not add one commit for the bucket and the tap")


def commits_nothing(rehearsal, _attempt, before):
    if default_branch_commits(rehearsal.origin) != before.commits:
        fail("the re-runs committed to the default branch again")


def attests_nothing(_rehearsal, attempt, before):
    if attestations(attempt.state) != before.attestations:
        fail("the re-run attested its rebuilt files, which are not the published ones")


def changes_no_published_release(_rehearsal, attempt, before):
    """Neither a change the stand-in gh records nor one of the files."""
    changes = attempt.state / "published-changes"
    if changes.exists():
        fail(f"the re-run changed the published release: {changes.read_text()}")
    if published(attempt.state) != before.published:
        fail("the re-run changed the published release's files")


def refusal_names_both_sums(rehearsal, attempt, before):
    text = said(attempt)
    if (default_branch_commits(rehearsal.origin) != before.commits or rehearsal.values["rebuilt_sum"] not in text
            or rehearsal.values["published_sum"] not in text):
        fail("the refusal did not name both sums, or the default branch moved")


def publishes_nothing_more(rehearsal, attempt, before):
    if ([r["tag_name"] for r in releases_of(attempt.state)] != [EARLIER_TAG]
            or default_branch_commits(rehearsal.origin) != before.commits):
        fail(f"the release without its signing key published something: {releases_of(attempt.state)}")


def refusal_names_secret_and_release(_rehearsal, attempt, _before):
    if "APT_SIGNING_KEY" not in said(attempt) or EARLIER_TAG not in said(attempt):
        fail("the refusal did not name the secret and the release that had an apt repository")


def newer_stays_the_latest(_rehearsal, attempt, _before):
    if latest_tag(attempt.state) != NEWER_TAG:
        fail(f"publishing {TAG} made it the latest release over {NEWER_TAG}")


def latest_serves_the_newer_apt_repository(rehearsal, attempt, _before):
    """What releases/latest/download/ serves: the newer's apt repository and its key."""
    for name in ("InRelease", f"{PACKAGE}.asc"):
        served = rehearsal.scratch / "latest-download"
        shutil.rmtree(served, ignore_errors=True)
        subprocess.run(["gh", "release", "download", "--repo", REPOSITORY, "--pattern", name, "--dir", served],
                       env=dict(os.environ, PATH=f"{stand_ins(rehearsal.scratch)}:{os.environ['PATH']}",
                                GH_STAND_IN_STATE=str(attempt.state)), check=True)
        if (served / name).read_bytes() != apt_repository_files(NEWER_TAG)[name]:
            fail(f"the latest release's {name} is no longer {NEWER_TAG}'s")


def channels_stay_at_the_newer(rehearsal, attempt, before):
    if default_branch_commits(rehearsal.origin) != before.commits or "newer than" not in said(attempt):
        fail(f"{TAG} pointed the channels back from {NEWER_TAG}")


# What the check of the downloads must refuse, made in a copy of the downloads.
DOWNLOAD_FAULTS = {
    "a folder": lambda folder, _names: (folder / "release/packages").mkdir(parents=True),
    "a stray file": lambda folder, _names: (folder / "stray.txt").write_text("stray\n"),
    "a missing file": lambda folder, names: (folder / names[-1]).unlink(),
}


def refuses_faulty_downloads(rehearsal, _attempt, _before):
    """The downloads the last publish job had, without what the job adds to
    them, pass the check of the downloads; with each fault, they fail it."""
    download_folder = rehearsal.scratch / "publish/packages"
    (download_folder / "SHA256SUMS").unlink()
    for added in [*download_folder.glob("*.sigstore.json"), *download_folder.glob("*-sbom.cdx.json"),
                  *(download_folder / f for f in (*APT_REPOSITORY_FILES, SOURCE_SIGNATURE))]:
        added.unlink()
    check = [str(SOURCE / "release/publish-release"), "check", str(download_folder), VERSION]
    subprocess.run(check, check=True)
    for fault, make in DOWNLOAD_FAULTS.items():
        faulty = rehearsal.scratch / "faulty"
        shutil.rmtree(faulty, ignore_errors=True)
        shutil.copytree(download_folder, faulty)
        make(faulty, sorted(rehearsal.expected_downloads))
        result = subprocess.run(check[:2] + [str(faulty), VERSION], capture_output=True, text=True)
        if result.returncode == 0:
            fail(f"the check passed a download with {fault}")
        print(f"  with {fault}: {result.stderr.strip()}")


def check_apt_repository(folder, scratch):
    """A published apt repository as apt reads it: InRelease and Release.gpg
    signed by the key beside them, Release naming the indexes' sums, and
    Packages every .deb with its own."""
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    keyring = scratch / "keyring.gpg"
    subprocess.run(["gpg", "--batch", "--yes", "--dearmor", "--output", keyring, folder / f"{PACKAGE}.asc"], check=True)
    for signed in (["InRelease"], ["Release.gpg", "Release"]):
        subprocess.run(["gpgv", "--quiet", "--keyring", keyring, *[folder / f for f in signed]], check=True,
                       capture_output=True)
    release = (folder / "Release").read_text()
    for index in ("Packages", "Packages.gz"):
        digest = hashlib.sha256((folder / index).read_bytes()).hexdigest()
        if f" {digest} {(folder / index).stat().st_size} {index}\n" not in release:
            fail(f"the apt repository's Release does not name {index} with its sum")
    stanzas = [dict(re.findall(r"^([\w-]+): (.*)$", stanza, re.M))
               for stanza in (folder / "Packages").read_text().strip().split("\n\n")]
    debs = sorted(f.name for f in folder.glob("*.deb"))
    if sorted(stanza["Filename"] for stanza in stanzas) != debs:
        fail(f"the apt repository's Packages names {[s.get('Filename') for s in stanzas]}, not {debs}")
    for stanza in stanzas:
        if stanza["SHA256"] != hashlib.sha256((folder / stanza["Filename"]).read_bytes()).hexdigest():
            fail(f"the apt repository's sum for {stanza['Filename']} is not its file's")
    print(f"the apt repository is signed, and names {' '.join(debs)} with their sums")


def check_source_signature(folder, scratch):
    """The published source tarball, signed by the key the release publishes
    beside it, as gpg --verify checks it."""
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    keyring = scratch / "keyring.gpg"
    subprocess.run(["gpg", "--batch", "--yes", "--dearmor", "--output", keyring, folder / f"{PACKAGE}.asc"], check=True)
    checked = subprocess.run(["gpgv", "--keyring", keyring, folder / SOURCE_SIGNATURE, folder / SOURCE_TARBALL],
                             capture_output=True, text=True)
    if checked.returncode != 0:
        fail(f"gpgv refuses the release's {SOURCE_SIGNATURE}: {checked.stderr}")
    print(f"{SOURCE_TARBALL} is signed by the release's key")


def check_signed_rpm(published, built, key, scratch):
    """A published .rpm as the publish job signs it: the built package's header
    and payload, with a signature that rpm takes with the published key."""
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    rpm_database = ["--dbpath", str(scratch / "rpmdb")]
    subprocess.run(["rpmkeys", *rpm_database, "--import", key], check=True)
    checked = subprocess.run(["rpmkeys", *rpm_database, "--checksig", published], capture_output=True, text=True)
    if checked.returncode != 0 or not checked.stdout.strip().endswith("digests signatures OK"):
        fail(f"rpm -K says of the release's {published.name}: {checked.stdout}{checked.stderr}")
    digests = [subprocess.run(["rpm", *rpm_database, "-qp", "--queryformat", "%{SHA256HEADER} %{PAYLOADDIGEST}", f],
                              check=True, capture_output=True, text=True).stdout for f in (published, built)]
    if digests[0] != digests[1]:
        fail(f"the release's {published.name} is not the one built, signed")


def throwaway_signing_key(scratch):
    """An armored private key, as the secret APT_SIGNING_KEY holds one."""
    home = scratch / "gnupg"
    home.mkdir(mode=0o700)
    env = dict(os.environ, GNUPGHOME=str(home))
    key = subprocess.run([SOURCE / ".ci/throwaway-key", "rehearsal"], check=True, env=env,
                         capture_output=True, text=True).stdout
    subprocess.run(["gpgconf", "--kill", "all"], env=env)
    return key


# Titles and summaries name {tag}, {downloads} (how many), {tag_jobs} and {newer}.
SCENARIOS = [
    Scenario(
        title="a pull request",
        state="pull-request", tag=False, artifacts=pull_request_run, before=(published_with_other_bytes,),
        plays=(Play(channels_job, True, "the job that writes the package managers' manifests failed for a pull "
                                        "request"),
               Play(brew_job, True, "the brew job failed for a pull request once the version's release is "
                                    "published"),
               Play(site_dry_run_job, True, "the site's dry run failed for a pull request")),
        checks=(runs_every_job_but_the_tags, publishes_nothing),
        summary="a pull request runs every job but {tag_jobs}, and publishes nothing"),
    Scenario(
        title="the first tag, {tag}, without the apt repository's signing key",
        state="first", artifacts=tag_run,
        plays=(Play(tag_jobs, True, "the release failed on the first tag"),),
        checks=(says_it_makes_no_apt_repository, is_the_latest, holds_the_downloads, channels_point_at_the_release,
                adds_one_commit, notes_say_which_programs_are_signed),
        summary="the first tag publishes {downloads} downloads, SHA256SUMS and the bundle, and points the bucket "
                "and the tap at them"),
    Scenario(
        title="a re-run of a release whose run failed with its draft half filled, with the signing key",
        state="after-failure", key=True, rerun=True, artifacts=tag_run, before=(half_filled_draft,),
        plays=(Play(tag_jobs, True, "the re-run failed to finish a draft a failed run left"),),
        checks=(holds_the_downloads_and_apt_repository, channels_point_at_the_release,
                makes_the_site_of_every_published_package, gathers_no_package_changed_after_its_sum),
        summary="the re-run replaced the cut-off file, removed the stray one and published, with the apt "
                "repository"),
    Scenario(
        title="a re-run of a release that is published",
        state="after-failure", key=True, rerun=True, artifacts=tag_run,
        plays=(Play(tag_jobs, True, "the re-run failed on a release that is published"),),
        checks=(commits_nothing, attests_nothing, changes_no_published_release),
        summary="the published release is left as it was, and nothing more is attested"),
    Scenario(
        title="a re-run of deploy-site alone, once the site's artifact has expired, then of the site job",
        state="after-failure", key=True, rerun=True, artifacts=tag_run_copy,
        plays=(Play(redeploys_once_the_site_job_reruns, True, "the site was not deployed again"),),
        checks=(),
        summary="deploy-site re-run alone after the artifact expired fails, saying to re-run the job site, "
                "whose re-run deploys the site"),
    Scenario(
        title="a re-run of a release that is published, whose rebuild is not the published files",
        state="after-failure", key=True, rerun=True, artifacts=tag_run_copy, before=(rebuild_of_other_bytes,),
        plays=(Play(bucket_and_tap_job, False, "the bucket and the tap were pointed at sums that are not the "
                                               "published files'"),),
        checks=(refusal_names_both_sums,),
        summary="the rebuild's sums are refused, each named with the published one"),
    Scenario(
        title="a tag without the signing key, once an earlier release has had an apt repository",
        state="key-gone", artifacts=run_of_its_own, before=(earlier_release_with_apt_repository,),
        plays=(Play(tag_jobs, False, "the release was published without the apt repository that an earlier "
                                     "release had"),),
        checks=(publishes_nothing_more, refusal_names_secret_and_release),
        summary="without the key, the release fails before it publishes anything, naming the secret"),
    Scenario(
        title="a tag without a Windows signer, while no release's Windows programs were signed",
        state="no-signer", rerun=True, artifacts=tag_run_copy,
        plays=(Play(windows_signing_job, True, "the Windows signing job failed without a signer, while no release "
                                               "had been signed"),),
        checks=(zips_hold_the_tested_programs_unsigned,),
        summary="without a signer, the ZIPs go on unsigned, as the Windows job built them, and the run says so"),
    Scenario(
        title="a tag without a Windows signer, once an earlier release's Windows programs were signed",
        state="signer-gone", artifacts=run_before_signing, before=(earlier_release_with_signed_windows_programs,),
        plays=(Play(windows_signing_job, False, "the Windows programs went on unsigned after a release whose "
                                                "programs were signed"),),
        checks=(publishes_nothing_more, refusal_names_variable_and_signed_release),
        summary="without a signer, once a release was signed, the run fails before it publishes anything, "
                "naming the variable"),
    Scenario(
        title="a tag without the macOS certificate, once an earlier release's macOS programs were signed",
        state="certificate-gone", artifacts=run_before_signing, before=(earlier_release_with_signed_macos_programs,),
        plays=(Play(macos_signer_step, False, "the macOS programs went on unsigned after a release whose programs "
                                              "were signed"),),
        checks=(publishes_nothing_more, refusal_names_certificate_and_signed_release),
        summary="without the certificate, once a release's macOS programs were signed, the macOS job fails "
                "before anything is published, naming the secret"),
    Scenario(
        title="an older tag, once a newer version is published, with the apt repository, and is the latest",
        state="older-tag", key=True, artifacts=run_of_its_own, before=(newer_release_is_latest,),
        plays=(Play(tag_jobs, True, "the release of {tag} failed after the newer {newer}"),),
        checks=(holds_the_downloads_and_apt_repository, newer_stays_the_latest, latest_serves_the_newer_apt_repository,
                channels_stay_at_the_newer),
        summary="{tag} is published beside {newer}, which stays the latest, with its apt repository and its key; "
                "the channels stay at the newer version"),
    Scenario(
        title="the check refuses a download that holds a folder, a stray file or misses one",
        state="downloads-check", artifacts=run_of_its_own, plays=(),
        checks=(refuses_faulty_downloads,)),
]


def filled_in(text, rehearsal):
    return text.format(tag=TAG, downloads=len(rehearsal.expected_downloads), tag_jobs=", ".join(TAG_JOBS + SITE_JOBS),
                       newer=NEWER_TAG)


def before_of(rehearsal, state):
    """What the checks compare with, once the scenario is set up."""
    is_published = any(r["tag_name"] == TAG and not r["draft"] for r in releases_of(state))
    return Before(commits=default_branch_commits(rehearsal.origin),
                  published=published(state) if is_published else None, attestations=attestations(state))


def play(scenario, rehearsal):
    """One scenario: set up, played, and checked."""
    print(f"\n{filled_in(scenario.title, rehearsal)}:")
    state = rehearsal.scratch / scenario.state
    state.mkdir(exist_ok=True)
    attempt = Attempt(scratch=rehearsal.scratch, origin=rehearsal.origin, artifacts=scenario.artifacts(rehearsal),
                      state=state, tag=scenario.tag, rerun=scenario.rerun,
                      secrets={"APT_SIGNING_KEY": rehearsal.signing_key()} if scenario.key else {},
                      job_outputs=copy.deepcopy(rehearsal.job_outputs))
    for set_up in scenario.before:
        set_up(rehearsal, attempt)
    before = before_of(rehearsal, state)
    for step in scenario.plays:
        if step.run(rehearsal, attempt) != step.passes:
            fail(filled_in(step.otherwise, rehearsal))
    for check in scenario.checks:
        check(rehearsal, attempt, before)
    if scenario.summary:
        print(f"rehearsal: {filled_in(scenario.summary, rehearsal)}")
