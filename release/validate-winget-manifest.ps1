# The winget job: winget's own check of the manifests the channels job wrote.
# The winget of Windows Server 2025 may know only older schemas than the
# manifests name, and then warns that their schema line is not the one it
# expects: warnings are shown, as the run's warnings, and errors fail.
#
#   pwsh -NoProfile -File release/validate-winget-manifest.ps1 <channels folder>
param([Parameter(Mandatory)] [string] $Channels)
$ErrorActionPreference = 'Stop'
$PSNativeCommandUseErrorActionPreference = $false

$folders = @(Get-ChildItem -Directory (Join-Path $Channels 'manifests/*/*/*/*'))
if ($folders.Count -ne 1) {
    Write-Output "validate-winget-manifest: $Channels holds $($folders.Count) manifest folders, not one"
    exit 1
}
$folder = $folders[0].FullName
winget --version
$said = winget validate --disable-interactivity --manifest $folder
$status = $LASTEXITCODE
$said
$warnings_only = -1978335192  # 0x8A150028: valid, with warnings
if ($status -eq $warnings_only) {
    $said | Where-Object { $_ -match 'Warning' } | ForEach-Object { "::warning::winget validate: $_" }
    exit 0
}
exit $status
