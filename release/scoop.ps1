# What release/try-scoop asks of Scoop, in PowerShell, which Scoop is written
# for: the install of the release's manifest from a bucket of its own, and its
# uninstall. Scoop comes from its own repository at a known commit, which git
# checks. The release is still unpublished, and its files cannot be
# downloaded: the ZIP is put in Scoop's download cache, under the name
# Scoop's own cache_path gives the manifest's address, and Scoop checks its
# sum there. Scoop never asks the address while the cache holds it.
#
#   pwsh -NoProfile -File release/scoop.ps1 install <Scoop folder> <x64|arm64> <manifest> <ZIP>
#   pwsh -NoProfile -File release/scoop.ps1 uninstall <Scoop folder>
param(
    [Parameter(Mandatory)] [ValidateSet('install', 'uninstall')] [string] $Action,
    [Parameter(Mandatory)] [string] $Scoop,
    [string] $Processor,
    [string] $Manifest,
    [string] $Zip
)
$commit = 'b588a06e41d920d2123ec70aee682bae14935939' # v0.5.3
$name = 'cointoss-ticketcost'
# Scoop is written for PowerShell's default preference, under which a
# cmdlet's error is reported and passed over; 'Stop' would end Scoop at the
# first one. Its statuses are read instead.
$ErrorActionPreference = 'Continue'
$env:SCOOP = $Scoop
$command = "$Scoop\apps\scoop\current\bin\scoop.ps1"

if ($Action -eq 'install') {
    git clone --quiet https://github.com/ScoopInstaller/Scoop "$Scoop\apps\scoop\current"
    if ($LASTEXITCODE -ne 0) { exit 1 }
    git -C "$Scoop\apps\scoop\current" checkout --quiet --detach $commit
    if ($LASTEXITCODE -ne 0) { exit 1 }
    $bucket = "$Scoop-bucket"
    New-Item -ItemType Directory -Force "$bucket\bucket" | Out-Null
    Copy-Item $Manifest "$bucket\bucket\$name.json"
    git -C $bucket init --quiet
    git -C $bucket add bucket
    git -C $bucket -c user.name=release -c user.email=release@localhost commit --quiet -m bucket
    if ($LASTEXITCODE -ne 0) { exit 1 }
    # The name Scoop's own cache_path gives the download, from its core.ps1.
    . "$Scoop\apps\scoop\current\lib\core.ps1"
    $parsed = Get-Content -Raw $Manifest | ConvertFrom-Json
    $architecture = @{ x64 = '64bit'; arm64 = 'arm64' }[$Processor]
    if (-not $architecture) { Write-Output "scoop.ps1: no Scoop architecture is known for $Processor"; exit 1 }
    $cached = cache_path $name $parsed.version $parsed.architecture.$architecture.url
    New-Item -ItemType Directory -Force (Split-Path $cached) | Out-Null
    Copy-Item $Zip $cached
    & $command bucket add $name ('file:///' + ($bucket -replace '\\', '/'))
    if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }
    & $command install --no-update-scoop "$name/$name"
    if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }
    if (-not (Test-Path "$Scoop\shims\cointoss.exe")) { Write-Output "scoop.ps1: Scoop made no shim of cointoss"; exit 1 }
    exit 0
}
& $command uninstall $name
if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }
& $command bucket rm $name
if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }
if ((Test-Path "$Scoop\shims\cointoss.exe") -or (Test-Path "$Scoop\apps\$name")) {
    Write-Output "scoop.ps1: Scoop's uninstall left the programs behind"
    exit 1
}
exit 0
