# Sourced by the comparison scripts of this folder.

# A payload whose one package expands the folder `files` into
# $(ProgramFiles)/Bench, at the product version $3 (default 1.0), with the
# event elements $4 after the copies (none by default).
write_manifest() {
    local payload=$1 folders=$2 version=${3:-1.0} events=${4:-}
    mkdir -p "$payload/resources"
    echo icon > "$payload/resources/icon.png"
    cat > "$payload/installer.xml" <<EOF
<installer>
  <product><id>bench</id><name>Bench</name><version>$version</version><company>Bench</company></product>
  <package id="files" name="Files" default="true">
    <target create="true" cleanup="true">\$(ProgramFiles)/Bench</target>
    <root>files</root>
    <content>$folders</content>$events
  </package>
</installer>
EOF
}
