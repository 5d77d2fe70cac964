; Vantrel-Setup.exe: the Windows installer (NSIS). scripts/windows/make-installer stages
; the files and calls makensis with:
;   -DSTAGE=<folder with the programs, dk.dll, Qt's DLLs and plugins, Parlet-Setup.exe>
;   -DVERSION=<x.y.z>  -DOUTFILE=<path of Vantrel-Setup.exe>
; Silent: Vantrel-Setup.exe /S [/D=C:\Folder]   Uninstall: "<folder>\Uninstall.exe" /S
Unicode true
Target amd64-unicode  ; Wine here runs 64-bit programs only; so does the product
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"

Name "Vantrel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vantrel"
InstallDirRegKey HKLM "Software\Vantrel" "InstallDir"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vantrel"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vantrel Setup"
VIAddVersionKey "LegalCopyright" "Vantrel"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "Vantrel needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Vantrel" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "Software\Vantrel" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  IfFileExists "$INSTDIR\vantrel.exe" 0 +3
    CreateShortcut "$SMPROGRAMS\Vantrel.lnk" "$INSTDIR\vantrel.exe"
    CreateShortcut "$DESKTOP\Vantrel.lnk" "$INSTDIR\vantrel.exe"
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Removes what the installer put there, file by file: the folder may have been chosen
; with other files in it (/D=), which stay, and so does the folder then. Models and
; workspaces on the drives stay too (the program's own clean command removes those).
Section "Uninstall"
  Delete "$SMPROGRAMS\Vantrel.lnk"
  Delete "$DESKTOP\Vantrel.lnk"
  Delete "$INSTDIR\vantrel.exe"
  Delete "$INSTDIR\vantrel-cli.exe"
  Delete "$INSTDIR\dk.dll"
  Delete "$INSTDIR\Parlet-Setup.exe"
  Delete "$INSTDIR\Qt6*.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKLM "Software\Vantrel" "InstallDir"
SectionEnd
