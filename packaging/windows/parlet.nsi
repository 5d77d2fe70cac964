; Parlet-Setup.exe: the chat client's Windows installer (NSIS), which Vantrel runs as
; "Parlet-Setup.exe /S /D=FOLDER". scripts/windows/make-parlet-installer stages the files
; and calls makensis with:
;   -DSTAGE=<folder with Parlet.exe, Qt's DLLs and plugins>  -DVERSION=<x.y.z>
;   -DOUTFILE=<path of Parlet-Setup.exe>
;   -DFILES=<install.nsh: the File lines>  -DREMOVE=<remove.nsh: the same files' Delete lines>
; The uninstaller "Uninstall Parlet.exe" removes the files it installed and the folders
; left empty; anything else in the folder (and the user's chats and settings, which
; Parlet keeps in the application data folders) stays.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user  ; the folder is the caller's: no elevation of its own
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !define VERSION "0.0.0"
!endif

Name "Parlet"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Parlet"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Parlet"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Parlet Setup"
VIAddVersionKey "LegalCopyright" "Vantrel"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "Parlet needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Section "Parlet" SecMain
  SectionIn RO
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\Uninstall Parlet.exe"
SectionEnd

Section "Uninstall"
  !include "${REMOVE}"
  Delete "$INSTDIR\Uninstall Parlet.exe"
  RMDir "$INSTDIR"
SectionEnd
