function build_gyrotap(outdir)
%BUILD_GYROTAP  Builds the gyrotap block with this host's own mex.
%
%   build_gyrotap           builds the module in the current folder
%   build_gyrotap(OUTDIR)   builds it in OUTDIR
%
%   In the block-diagram host, on Windows or Linux, with a C++ compiler set
%   up for mex ("mex -setup C++"): the block's S-function source,
%   block/block_methods.cpp, is compiled against the host's own headers,
%   whose S-function trailer supplies the module's entry, together with the
%   sensor link (link/*.cpp) and the serial and clock backends of the
%   platform (link/port/*_win32.cpp on Windows, *_posix.cpp elsewhere). The
%   module is gyrotap.<mexext>: add its folder to the path and set up the
%   block as the README says.
%
%   In GNU Octave, which has no S-function trailer: the same sources with
%   the project's own entry (every source in block/) and the Octave adapter
%   (octave/include/), through Octave's mex, into gyrotap.mex; the block's
%   message.m, which Octave lacks, goes beside it.
%
%   The command is printed first, as a shell would be given it from the
%   project's folder.

  project = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = pwd;
  end
  outdir = absoluteFolder(outdir);
  inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

  % The link's folders: its own, its public face, the protocol's texts and
  % the steps its sources share.
  linkIncludes = {'-Ilink', '-Ilink/include', '-Ilink/protocol', '-Ilink/steps'};
  if ispc
    backends = {'link/port/port_win32.cpp', 'link/port/clock_win32.cpp', 'link/port/log_file_win32.cpp'};
  else
    backends = {'link/port/port_posix.cpp', 'link/port/clock_posix.cpp', 'link/port/log_file_posix.cpp'};
  end
  if inOctave
    program = {'mkoctfile', '--mex'};
    options = [{'-Ioctave/include'}, linkIncludes];
    module = fullfile(outdir, 'gyrotap.mex');
    options = [options, {'-o', pathFrom(project, module)}];
    patterns = [{'block/*.cpp', 'link/*.cpp'}, backends];
  else
    % The host's S-function headers select the 32-bit array API for the
    % block's source; without -compatibleArrayDims, mex builds the module's
    % interface-version function for another API, and the module would not
    % report the version the host checks (0x07000000).
    program = {'mex'};
    options = [{'-compatibleArrayDims'}, linkIncludes, {cxx17Flag(), '-output', 'gyrotap', '-outdir', outdir}];
    module = fullfile(outdir, ['gyrotap.' mexext]);
    patterns = [{'block/block_methods.cpp', 'link/*.cpp'}, backends];
  end

  previous = cd(project);
  restore = onCleanup(@() cd(previous));
  sources = expandPatterns(patterns);
  fprintf('%s\n', shellLine([program, options, patterns]));
  mex(options{:}, sources{:});
  clear restore;

  if inOctave
    helper = fullfile(project, 'octave', 'message.m');
    if ~strcmp(absoluteFolder(fullfile(project, 'octave')), outdir)
      copyfile(helper, fullfile(outdir, 'message.m'));
    end
    fprintf('gyrotap: built %s, with message.m beside it\n', module);
  else
    fprintf('gyrotap: built %s\n', module);
  end
end

% The folder's full path; the folder is made when it does not exist.
function folder = absoluteFolder(folder)
  if exist(folder, 'dir') ~= 7
    mkdir(folder);
  end
  previous = cd(folder);
  folder = pwd;
  cd(previous);
end

% A file's path as given from the project's folder: relative when the file
% lies inside it.
function shown = pathFrom(project, file)
  prefix = [project filesep];
  if strncmp(file, prefix, numel(prefix))
    shown = strrep(file(numel(prefix) + 1:end), filesep, '/');
  else
    shown = file;
  end
end

% The files that the shell would give for each pattern, in order.
function files = expandPatterns(patterns)
  files = {};
  for k = 1:numel(patterns)
    found = dir(patterns{k});
    if isempty(found)
      error('gyrotap:build', 'build_gyrotap: no file matches %s', patterns{k});
    end
    folder = fileparts(patterns{k});
    names = sort({found.name});
    for n = 1:numel(names)
      files{end + 1} = [folder '/' names{n}];  %#ok<AGROW>
    end
  end
end

% The sources are C++17; the flag goes to the compiler mex has set up.
function flag = cxx17Flag()
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('gyrotap:build', ...
          'build_gyrotap: no C++ compiler is set up for mex; run "mex -setup C++" first');
  end
  if strncmpi(compiler(1).ShortName, 'MSVC', 4)
    flag = 'COMPFLAGS=$COMPFLAGS /std:c++17';
  else
    flag = 'CXXFLAGS=$CXXFLAGS -std=c++17';
  end
end

% The command as one shell line: a word with a space or a $ in single quotes.
function line = shellLine(words)
  for k = 1:numel(words)
    if any(words{k} == ' ') || any(words{k} == '$')
      words{k} = ['''' words{k} ''''];
    end
  end
  line = strjoin(words, ' ');
end
