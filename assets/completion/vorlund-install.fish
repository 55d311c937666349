# fish completion for vorlund-install: its options, then what each command takes: folders, the
# archives it installs, .uz files, the add-ons the game folders list.

function __vorlund_install_addons
    set -l tokens (commandline -opc)
    set -l settings
    if set -l i (contains -i -- --settings $tokens)
        set settings --settings $tokens[(math $i + 1)]
    end
    vorlund-install $settings --list --format tsv 2>/dev/null | cut -f1
end

complete -c vorlund-install -l settings -r -F -d 'the settings file to use'
complete -c vorlund-install -l dry-run -d 'print what would be done, write nothing'
complete -c vorlund-install -s q -l quiet -d 'print errors only'
complete -c vorlund-install -l allow-version-change -d 'let an archive replace a package by another version'
complete -c vorlund-install -l reinstall -d 'install an archive again over its own unchanged files'
complete -c vorlund-install -l no-package-check -d 'do not read the packages an archive brings'
complete -c vorlund-install -l server-packages -d 'write the ServerPackages lines a server needs'
complete -c vorlund-install -l redirect -r -a '(__fish_complete_directories)' -d 'the redirect folder of .uz files'
complete -c vorlund-install -l ini -r -F -d 'with --check: the ini a server in the game folder is started with'
complete -c vorlund-install -l to -r -a '(__fish_complete_directories)' -d 'where --compress and --decompress write'
complete -c vorlund-install -l no-wait -d 'with --undo: do not wait for a run'
complete -c vorlund-install -l force -d 'with --uninstall: go on where packages would miss what they need'
complete -c vorlund-install -l format -x -a 'tsv text' -d 'the form of the output'
complete -c vorlund-install -l undo -r -a '(__fish_complete_directories)' -d 'undo the newest change recorded in a folder'
complete -c vorlund-install -l check -d 'check the packages of game folders'
complete -c vorlund-install -l bring -r -a '(__fish_complete_directories)' -d 'copy into servers what their packages need'
complete -c vorlund-install -l redirect-sync -r -a '(__fish_complete_directories)' -d 'bring a redirect folder up to a game folder'
complete -c vorlund-install -l compress -d 'make .uz files'
complete -c vorlund-install -l decompress -d 'make files of .uz files'
complete -c vorlund-install -l list -d 'the add-ons installed, or the files of some'
complete -c vorlund-install -l uninstall -x -a '(__vorlund_install_addons)' -d 'take an add-on out'
complete -c vorlund-install -l adopt -r -F -d 'list an archive installed before'
complete -c vorlund-install -l owner -d 'the add-on that put each file there'
complete -c vorlund-install -l find-games -d 'the game folders of this machine'
complete -c vorlund-install -l show-settings -d 'the settings file in use'
complete -c vorlund-install -s h -l help -d 'print the help'
complete -c vorlund-install -l version -d 'print the version'
