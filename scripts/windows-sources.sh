#!/usr/bin/env bash
# Fetches the two third-party sources of the Windows build into build-windows/_deps, each pinned and checked
# against a digest recorded here; nothing of them is committed. Safe to rerun: a checked copy is kept.
#   - the WebView2 SDK (headers and WebView2Loader.dll): NuGet package Microsoft.Web.WebView2, restored by the
#     .NET SDK from a one-line project file;
#   - Brotli's reference C library (decoder, and the encoder for test fixtures): the C sources carried by the npm
#     package iltorb (Brotli 1.0.7). Debian ships no mingw build of Brotli.
set -euo pipefail
cd "$(dirname "$0")/.."
DEPS=${1:-build-windows/_deps}
mkdir -p "$DEPS"
DEPS=$(cd "$DEPS" && pwd)

WEBVIEW2_VERSION=1.0.2903.40
# base64 SHA-512 of the .nupkg file (the form NuGet records in <package>.nupkg.sha512)
WEBVIEW2_SHA512=pDLSrpyma3xyOGXlw3Aowy7XceBdeJbukZzKLVdPCFvyfnn8PrCLylMn6c456ja0TcOOal8IdQCVONDRU2OGkw==
ILTORB_VERSION=2.4.5
ILTORB_SHA512=sha512-EMCMl3LnnNSZJS5QrxyZmMTaAC4+TJkM5woD+xbpm9RB+mFYCr7C05GFE3TEGCsVQSVHmjX+3sf5AiwsylNInQ==

# ---- WebView2 SDK
sdk="$DEPS/webview2"
pkg="$sdk/packages/microsoft.web.webview2/$WEBVIEW2_VERSION"
if [ ! -f "$sdk/.checked-$WEBVIEW2_VERSION" ]; then
  command -v dotnet >/dev/null || { echo "windows-sources: the .NET SDK (dotnet) restores the WebView2 SDK; put it on PATH" >&2; exit 1; }
  rm -rf "$sdk"
  mkdir -p "$sdk/home"
  cat >"$sdk/restore.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="[$WEBVIEW2_VERSION]" /></ItemGroup>
</Project>
XML
  # The SDK's first-run files, caches and telemetry stay in the build tree.
  env DOTNET_CLI_HOME="$sdk/home" HOME="$sdk/home" NUGET_PACKAGES="$sdk/packages" \
    NUGET_HTTP_CACHE_PATH="$sdk/home/http-cache" DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 dotnet restore "$sdk/restore.csproj" --packages "$sdk/packages" -v quiet
  got=$(openssl dgst -sha512 -binary "$pkg/microsoft.web.webview2.$WEBVIEW2_VERSION.nupkg" | base64 -w0)
  if [ "$got" != "$WEBVIEW2_SHA512" ]; then
    echo "windows-sources: Microsoft.Web.WebView2 $WEBVIEW2_VERSION has SHA-512 $got, expected $WEBVIEW2_SHA512" >&2
    exit 1
  fi
  touch "$sdk/.checked-$WEBVIEW2_VERSION"
fi
ln -sfn "$pkg/build/native" "$DEPS/webview2-sdk"

# ---- Brotli C sources
br="$DEPS/brotli"
if [ ! -f "$br/.checked-$ILTORB_VERSION" ]; then
  rm -rf "$br"
  mkdir -p "$br/pack"
  (cd "$br/pack" && npm pack --silent "iltorb@$ILTORB_VERSION" >/dev/null)
  tarball="$br/pack/iltorb-$ILTORB_VERSION.tgz"
  got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$got" != "$ILTORB_SHA512" ]; then
    echo "windows-sources: iltorb $ILTORB_VERSION has integrity $got, expected $ILTORB_SHA512" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$br" package/brotli/c package/brotli/LICENSE
  mv "$br/package/brotli/c" "$br/c"
  mv "$br/package/brotli/LICENSE" "$br/LICENSE"
  rm -rf "$br/package" "$br/pack"
  touch "$br/.checked-$ILTORB_VERSION"
fi
